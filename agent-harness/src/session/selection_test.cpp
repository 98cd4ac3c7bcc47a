// Transcript items and the selection rules over them.
#include "agent-harness/src/session/selection.hpp"

#include <gtest/gtest.h>

#include "agent-harness/src/session/session.hpp"

namespace agent_harness::session {
namespace {

namespace ev = agent_frame::event;

// Derives a deterministic identifier from a seed string, so the same name always maps to the same
// event id in items, selections and event maps.
Cid id(std::string_view seed) { return content_codec::dag_cbor_cid_unchecked(content_codec::as_bytes(seed)); }

// Builds a transcript item for the event named by `event`; call ids and protection default to none
// and unprotected.
TranscriptItem item(std::string_view event, std::uint64_t bytes, std::set<std::string> call_ids = {},
                    bool is_protected = false) {
  return TranscriptItem{bytes, std::move(call_ids), id(event), is_protected};
}

// Runs check_selection over seed names and flattens the result to "ok" or the error's display
// text, so each table row compares one string.
std::string check(const std::vector<TranscriptItem>& items, std::vector<std::string_view> selected,
                  std::uint64_t max_bytes) {
  std::vector<Cid> ids;
  for (auto s : selected) ids.push_back(id(s));
  auto r = check_selection(items, ids, max_bytes);
  return r ? "ok" : r.error().display();
}

// The budget rows show that projection bytes count the compact array framing. An empty selection
// needs 2 bytes ("[]"). One 10-byte item needs 12, and two need 10 + 10 + 2 brackets + 1 comma =
// 23. One byte less fails in each case.
TEST(Selection, CheckSelectionTable) {
  const std::vector<TranscriptItem> ten = {item("a", 10), item("b", 10)};
  const std::vector<TranscriptItem> with_pin = {item("a", 10), item("p", 1, {}, true)};
  const std::vector<TranscriptItem> exchange = {item("call", 10, {"c1"}), item("result", 10, {"c1"})};
  // The two sizes sum to exactly UINT64_MAX, yet the expected result is the overflow error, not a
  // budget miss.
  const std::vector<TranscriptItem> huge = {item("a", UINT64_MAX - 1), item("b", 1)};
  // The "x" row with max_bytes 0 and the pinned row with max_bytes 1 show the ordering. The
  // identifier check and the protected-item check both report before the projection-bytes check,
  // even when the budget is also exceeded.
  struct Case {
    const std::vector<TranscriptItem>* items;
    std::vector<std::string_view> selected;
    std::uint64_t max_bytes;
    const char* expected;
  } cases[] = {
      {&ten, {}, 2, "ok"},
      {&ten, {}, 1, "harness budget exhausted: projection bytes"},
      {&ten, {"a"}, 12, "ok"},
      {&ten, {"a"}, 11, "harness budget exhausted: projection bytes"},
      {&ten, {"a", "b"}, 23, "ok"},
      {&ten, {"a", "b"}, 22, "harness budget exhausted: projection bytes"},
      {&ten, {"a", "a"}, 100, "invalid proposal: duplicate or unauthorized selection"},
      {&ten, {"x"}, 100, "invalid proposal: duplicate or unauthorized selection"},
      {&ten, {"x"}, 0, "invalid proposal: duplicate or unauthorized selection"},
      {&with_pin, {"a"}, 100, "invalid proposal: selection drops pinned input or unseen result"},
      {&with_pin, {"a"}, 1, "invalid proposal: selection drops pinned input or unseen result"},
      {&exchange, {"call"}, 100, "invalid proposal: selection splits a tool exchange"},
      {&exchange, {"call", "result"}, 100, "ok"},
      {&huge, {"a", "b"}, UINT64_MAX, "harness budget exhausted: selection size overflow"},
  };
  // Each row's items are shared by pointer, so the four item lists are built once for the whole
  // table.
  for (const Case& c : cases) EXPECT_EQ(check(*c.items, c.selected, c.max_bytes), c.expected);
}

// The event map gives each item's origin and depth. Only "notice" is harness-origin with depth 1,
// so only it counts as harness-or-derived.
TEST(Selection, ClosureAndFinders) {
  EventMap events;
  auto admit = [&](std::string_view name, ev::Origin origin, std::uint32_t depth) {
    ev::EventNode node;
    node.payload.origin = origin;
    node.payload.depth = depth;
    events.emplace(id(name), node);
  };
  admit("call", ev::Origin::Model, 0);
  admit("result", ev::Origin::Tool, 0);
  admit("notice", ev::Origin::Harness, 1);
  admit("other", ev::Origin::Operator, 0);
  const std::vector<TranscriptItem> items = {item("call", 5, {"c1", "c2"}), item("result", 5, {"c1"}),
                                             item("notice", 5, {"c2"}, true), item("other", 5, {"c3"})};
  // Starting from "call" (c1, c2), AnyItem pulls in "result" through c1 and "notice" through c2.
  // "other" names only c3, so it stays out. The grown set then passes check_selection, since no
  // tool exchange is split.
  CidSet any{id("call")};
  exchange_closure(items, any, ClosureOver::AnyItem, events);
  EXPECT_EQ(any, (CidSet{id("call"), id("result"), id("notice")}));
  EXPECT_TRUE(check_selection(items, std::vector<Cid>(any.begin(), any.end()), 100));
  // With HarnessOrDerived, "result" (tool origin, depth 0) may not join, so only "notice" is added
  // through c2.
  CidSet derived{id("call")};
  exchange_closure(items, derived, ClosureOver::HarnessOrDerived, events);
  EXPECT_EQ(derived, (CidSet{id("call"), id("notice")}));

  // One cursor is reused across calls. The first search for c1 stops at "call" and moves past it,
  // the second finds "result", and the third runs off the end.
  ItemCursor cursor{items};
  EXPECT_EQ(find_exchange_partner(cursor, {"c1"}), id("call"));
  EXPECT_EQ(find_exchange_partner(cursor, {"c1"}), id("result"));
  EXPECT_EQ(find_exchange_partner(cursor, {"c1"}), std::nullopt);
  ItemCursor protected_cursor{items};
  // The search skips "call" and "result" and stops on the protected harness item at index 2,
  // leaving `next` at 3.
  EXPECT_EQ(find_protected_derived(protected_cursor, events), id("notice"));
  EXPECT_EQ(protected_cursor.next, 3u);
  ItemCursor empty{items};
  // An empty call-id set matches no item.
  EXPECT_EQ(find_exchange_partner(empty, {}), std::nullopt);
}

// Protection is decided per entry from the event's origin, the dispatched set, call ids and
// position. There are eight messages but seven entries, so the last message has no entry and the
// result has seven items.
TEST(Selection, TranscriptItemProtection) {
  Session s = std::move(*Session::open(default_config()));
  auto admit = [&](std::string_view name, ev::Origin origin) {
    ev::EventNode node;
    node.payload.origin = origin;
    s.events.emplace(id(name), node);
  };
  // Every entry shares the same source id; the span defaults to {0, 4}.
  auto entry = [&](std::string_view name, std::string role, ev::Span span = {0, 4}) {
    return codec::Entry{id(name), id("source"), std::move(role), span};
  };
  auto parse = [](std::string_view text) { return *::json::parse(text); };
  admit("sys", ev::Origin::Harness);
  admit("op", ev::Origin::Operator);
  admit("op-call", ev::Origin::Operator);
  admit("seen", ev::Origin::Tool);
  admit("unseen", ev::Origin::Tool);
  admit("late", ev::Origin::Tool);
  admit("model", ev::Origin::Model);
  // "seen" and "late" are dispatched tool results; "unseen" never is.
  s.exchanges.dispatched_events = {id("seen"), id("late")};
  std::vector<::json::Value> messages = {
      parse(R"({"role":"system","content":"s"})"),
      parse(R"({"role":"user","content":"u"})"),
      parse(R"({"role":"user","content":"u","tool_call_id":"x"})"),
      parse(R"({"role":"tool","content":"seen"})"),
      parse(R"({"content":[{"type":"tool_result","content":"r"}]})"),
      parse(R"({"role":"assistant","content":"a"})"),
      parse(R"({"role":"tool","content":"late"})"),
      parse(R"({"role":"tool","content":"beyond the entries"})"),
  };
  std::vector<codec::Entry> entries = {entry("sys", "system"),   entry("op", "user"),
                                       entry("op-call", "user"), entry("seen", "tool"),
                                       entry("unseen", "user"),  entry("model", "assistant", {9, 4}),
                                       entry("late", "tool")};
  auto items = transcript(s, messages, entries);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 7u);
  std::vector<bool> protection;
  for (const auto& i : *items) protection.push_back(i.is_protected);
  // system role; latest operator message without call ids; an operator message with call ids;
  // a dispatched tool result; an undispatched one; a model message; the last tool message of the
  // entries is not the last of all messages, and it was dispatched
  EXPECT_EQ(protection, (std::vector<bool>{true, true, false, false, true, false, false}));
  // The model entry, whose span is {9, 4}, counts 0 bytes, while the system entry's {0, 4} counts
  // 4.
  EXPECT_EQ((*items)[5].bytes, 0u);
  EXPECT_EQ((*items)[0].bytes, 4u);
  // The operator message's tool_call_id "x" becomes that item's call id, which is why it loses
  // protection.
  EXPECT_EQ((*items)[2].call_ids, (std::set<std::string>{"x"}));
  // the last tool message among the entries is protected once it is the last of all messages
  messages.pop_back();
  items = transcript(s, messages, entries);
  EXPECT_TRUE((*items)[6].is_protected);
  // a pinned event is protected; pins not covered by the entries refuse first
  s.composition.pins = codec::Pins{"o", {{codec::PinKind::Objective, id("model")}}};
  items = transcript(s, messages, entries);
  EXPECT_TRUE((*items)[5].is_protected);
  // A LatestOperator pin naming an event that no entry carries makes transcript refuse, instead of
  // returning items.
  s.composition.pins->entries[codec::PinKind::LatestOperator] = id("absent");
  items = transcript(s, messages, entries);
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().display(), "invalid proposal: context omits a current semantic pin (possibly a stale revision)");
}

// An entry naming an event the session never admitted breaks the projection's own invariant: the
// lookup throws (the binding turns it into the panic exception), it never reads past the map.
TEST(Selection, UnadmittedEntryEventIsABrokenInvariant) {
  // No event is admitted here, so the entry's event id is absent from s.events.
  Session s = std::move(*Session::open(default_config()));
  std::vector<::json::Value> messages = {*::json::parse(R"({"role":"user","content":"u"})")};
  std::vector<codec::Entry> entries = {codec::Entry{id("never admitted"), id("source"), "user", {0, 4}}};
  // Both transcript and harness_or_derived look events up with a throwing access, so a missing
  // event raises std::out_of_range.
  EXPECT_THROW((void)transcript(s, messages, entries), std::out_of_range);
  EXPECT_THROW((void)harness_or_derived(EventMap{}, id("never admitted")), std::out_of_range);
}

TEST(Selection, EntryReaders) {
  // The in-memory store is built with a 1 << 20 = 1,048,576 byte record limit.
  auto store = store::FrameStore::in_memory(1 << 20);
  std::string message = R"({"content":"a","role":"assistant"})";
  Cid source = *store.put_source(content_codec::as_bytes(message));
  auto read = [&](std::string role, agent_frame::event::Span span) {
    std::vector<codec::Entry> entries{codec::Entry{id("e"), source, std::move(role), span}};
    auto r = check_selected_span(store, entries);
    return r ? ::json::write((*r)[0]) : r.error().display();
  };
  // A span covering the whole stored message parses back to the same compact text when its role
  // matches.
  EXPECT_EQ(read("assistant", {0, message.size()}), message);
  EXPECT_EQ(read("user", {0, message.size()}), "frame integrity: recorded role differs from selected material");
  // A span one byte past the end is reported as absent, not as a parse error.
  EXPECT_EQ(read("assistant", {0, message.size() + 1}), "frame integrity: selected span is absent");
  // {2, 1} is refused as absent, even though both numbers lie within the 34-byte message.
  EXPECT_EQ(read("assistant", {2, 1}), "frame integrity: selected span is absent");
  // The first ten bytes form an unfinished object, and the JSON reader's own message is passed
  // through behind the integrity prefix.
  EXPECT_EQ(read("assistant", {0, 10}), "frame integrity: EOF while parsing an object at line 1 column 10");
  std::vector<codec::Entry> entries{codec::Entry{id("e"), source, "user", {0, 3}}};
  // entry_source_values ignores the entry's span {0, 3} and its mismatched role, and parses the
  // whole source.
  auto whole = entry_source_values(store, entries);
  ASSERT_TRUE(whole);
  EXPECT_EQ(::json::write((*whole)[0]), message);
  std::vector<::json::Value> messages{::json::Value("m1"), ::json::Value("m2")};
  std::vector<codec::Entry> pair{codec::Entry{id("a"), source, "user", {}}, codec::Entry{id("b"), source, "user", {}}};
  // Messages and entries pair by index, so the entry for "b" at position 1 selects "m2".
  EXPECT_EQ(select_event_messages(messages, pair, {id("b")}), std::vector<::json::Value>{::json::Value("m2")});
  EXPECT_TRUE(select_event_messages(messages, pair, {}).empty());
}

}  // namespace
}  // namespace agent_harness::session
