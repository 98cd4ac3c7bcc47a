// The completion queue's order and wake-ups: entries come out oldest first, entries put back come
// out before those appended since, and the eventfd is readable exactly while entries wait.
#include "dorv-inference/src/python/completion_queue.hpp"

#include <gtest/gtest.h>
#include <poll.h>

namespace dorv_inference::python {
namespace {

bool signalled(const CompletionQueue& q) {
  pollfd p{q.fd(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

std::vector<std::uint64_t> calls_of(const std::vector<Completion>& entries) {
  std::vector<std::uint64_t> out;
  for (const Completion& c : entries) out.push_back(c.call);
  return out;
}

TEST(CompletionQueue, EntriesPutBackComeOutFirstAndWakeTheLoop) {
  for (bool appended_since : {false, true}) {
    SCOPED_TRACE(appended_since ? "an entry appended since the take" : "nothing appended since the take");
    auto q = CompletionQueue::open();
    ASSERT_TRUE(q.has_value());
    for (std::uint64_t call : {1, 2, 3}) (*q)->push(call, {});
    EXPECT_TRUE(signalled(**q));
    std::vector<Completion> taken = (*q)->take();
    EXPECT_FALSE(signalled(**q));
    if (appended_since) (*q)->push(4, {});
    taken.erase(taken.begin());  // call 1 was delivered
    (*q)->put_back(std::move(taken));
    EXPECT_TRUE(signalled(**q));
    std::vector<std::uint64_t> expected{2, 3};
    if (appended_since) expected.push_back(4);
    EXPECT_EQ(calls_of((*q)->take()), expected);
    EXPECT_FALSE(signalled(**q));
    (*q)->put_back({});
    EXPECT_FALSE(signalled(**q));
  }
}

TEST(CompletionQueue, EntriesPutBackIntoAClosedQueueAreDropped) {
  auto q = CompletionQueue::open();
  ASSERT_TRUE(q.has_value());
  (*q)->push(1, {});
  std::vector<Completion> taken = (*q)->take();
  (*q)->close();
  (*q)->put_back(std::move(taken));
  EXPECT_FALSE(signalled(**q));
  EXPECT_TRUE((*q)->take().empty());
}

}  // namespace
}  // namespace dorv_inference::python
