// What Python cannot reach: lookups that the retrieval rules call internal faults throw (the
// binding turns that into the panic exception) instead of reading past a map, and the durations
// of the navigation clock never wrap.
#include "agent-harness/src/session/retrieval.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "agent-harness/src/session/session.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::session {
namespace {

namespace ev = agent_frame::event;

Session memory_session() { return std::move(*Session::open(default_config())); }

TEST(Retrieval, PacketWithoutItsEventsIsAnInternalFault) {
  Session s = memory_session();
  const Cid packet = s.run;  // a structured identifier that is no admitted event
  s.packets.packet_units.emplace(packet, ev::PacketNode{});
  EXPECT_THROW((void)read_retrieval(s, packet, 0, 1, 100, 1), std::out_of_range);
  // With its (empty) event list it is the two-byte text of an empty array.
  s.packets.packet_events.emplace(packet, std::vector<Cid>{});
  auto page = read_retrieval(s, packet, 0, 10, 100, 1);
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(std::string(page->bytes.begin(), page->bytes.end()), "[]");
  EXPECT_EQ(page->total, 2u);
  EXPECT_TRUE(page->parts.empty());
}

TEST(Retrieval, PacketUnitThatWasNeverAdmittedIsAnInternalFault) {
  Session s = memory_session();
  // Any two structured identifiers will do: neither is an admitted event.
  const Cid packet = s.run;
  const Cid unit = s.active_root;
  s.packets.packet_units.emplace(packet, ev::PacketNode{ev::PacketPayload{{unit}}, {}});
  s.packets.packet_events.emplace(packet, std::vector<Cid>{unit});
  EXPECT_THROW((void)read_retrieval(s, packet, 0, 1, 100, 1), std::out_of_range);
}

TEST(Navigation, DurationsSaturateAndNeverRunBackwards) {
  const Duration max{UINT64_MAX, 999'999'999};
  EXPECT_EQ(add(max, Duration{0, 1}), max);
  EXPECT_EQ(add(Duration{UINT64_MAX, 0}, from_millis(UINT64_MAX)), max);
  EXPECT_EQ(add(Duration{1, 600'000'000}, Duration{0, 400'000'000}), (Duration{2, 0}));
  EXPECT_EQ(since(Duration{5, 0}, Duration{4, 0}), Duration{});
  EXPECT_EQ(since(Duration{1, 900'000'000}, Duration{3, 100'000'000}), (Duration{1, 200'000'000}));
}

}  // namespace
}  // namespace agent_harness::session
