#include "dorv-acp-worker/src/task_reply.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dorv_acp_worker {
namespace {

TaskReply with_cost(double cost) {
  TaskReply r;
  r.model_id = "m";
  r.metrics = TurnMetrics{};
  r.metrics->model_id = "x";
  r.metrics->endpoint = "e";
  r.metrics->cost_usd = cost;
  return r;
}

// A cost that is not finite is written as null, reads back absent, and is then written without
// the key; Python cannot hold such a cost (JSON has no literal for it), so it is checked here.
TEST(TaskReplyWire, NonFiniteCostIsNullThenAbsent) {
  for (double cost : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity()}) {
    std::string text = write_task_reply(with_cost(cost));
    EXPECT_EQ(text,
              "{\"model_id\":\"m\",\"content\":\"\",\"diff\":\"\",\"empty_diff\":true,\"diff_applied\":false,"
              "\"metrics\":{\"elapsed_ms\":0,\"cost_usd\":null,\"model_id\":\"x\",\"endpoint\":\"e\"}}");
    auto back = read_task_reply(text);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    ASSERT_TRUE(back->metrics.has_value());
    EXPECT_FALSE(back->metrics->cost_usd.has_value());
    EXPECT_EQ(write_task_reply(*back).find("cost_usd"), std::string::npos);
  }
}

TEST(TaskReplyWire, FiniteRecordsReadBackEqual) {
  TaskReply r = with_cost(0.125);
  r.metrics->usage = TokenUsage{1, 2};
  r.metrics->attempts = UsageTotals{3, 1, 10, 20, true};
  r.metrics->hallucinations = 4;
  r.metrics->end_reason = EndReason::VerificationIncomplete;
  r.raw_emission = "FILE: a\nx\n";
  r.emission_shape = "whole_files";
  auto back = read_task_reply(write_task_reply(r));
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, r);
}

}  // namespace
}  // namespace dorv_acp_worker
