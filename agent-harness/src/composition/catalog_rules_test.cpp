// Catalog pages and continuation over a session whose catalogs are offered by hand: the page
// ranges a recorded page cannot reach (the verifier passes the recorded card count), the
// saturating end, the cards' fields, and the continuation's base views.
#include "agent-harness/src/composition/catalog_rules.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "agent-harness/src/codec/queue_records.hpp"
#include "agent-harness/src/composition/composition_decisions.hpp"
#include "agent-harness/src/composition/composition_test_support.hpp"
#include "agent-harness/src/json/json_text.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/store/store_identify.hpp"
#include "content-codec/canonical.hpp"
#include "content-codec/records/record_writer.hpp"

namespace agent_harness::composition {
namespace {

using content_codec::Cid;
using session::Session;
using testing::catalog_of;
using testing::put;

// Collapses a result to "ok" on success or to its error's display text, so a refusal can be
// compared against its exact message in one EXPECT_EQ.
std::string display(const auto& r) { return r ? std::string("ok") : r.error().display(); }

// A session whose last request shows `n` messages, and a catalog offering them.
struct Fixture {
  // Builds `n` messages alternating user (even index) and assistant (odd index) with content
  // "message i", records them as a request, decodes the request's projection as `view`, builds a
  // catalog over it, and inserts the catalog's id into the session's offered set; a catalog left
  // out of that set is refused as outside the session, as the last check of the first test shows.
  explicit Fixture(int n) {
    ::json::Array messages;
    for (int i = 0; i < n; ++i) {
      ::json::Object m;
      m.emplace("role", i % 2 ? "assistant" : "user");
      m.emplace("content", "message " + std::to_string(i));
      messages.emplace_back(std::move(m));
    }
    ::json::Object body;
    body.emplace("messages", std::move(messages));
    request = *session::record_request(s, ::json::Value(std::move(body)), "json");
    view = *codec::decode_projection(s.store, request.projection);
    catalog = catalog_of(s, request, view, 1 << 20);
    catalog_id = put(s.store, catalog);
    s.composition.offered_catalogs.insert(catalog_id);
  }
  // Declared before the other members, so the session exists by the time the constructor body
  // records into it.
  Session s = std::move(*Session::open(session::default_config()));
  session::RecordedRequest request;
  codec::Projection view;
  codec::Catalog catalog;
  Cid catalog_id;

  // Dereferences the result, so a test may call this only for a range it expects to succeed.
  codec::Page page(std::uint64_t offset, std::uint64_t count) { return *check_catalog_page(s, catalog_id, offset, count); }
};

// With ten positions, offset 8 and count 5 ends at min(13, 10) = 10, giving cards 8 and 9 and no
// next offset; offset 0 and count 4 ends at 4, which is below 10, so the next offset is 4; offset
// 3 and count 6 gives next offset 9.
TEST(CatalogPages, RangesOfAUniverseOfTen) {
  Fixture f(10);
  codec::Page last = f.page(8, 5);
  ASSERT_EQ(last.cards.size(), 2u);
  EXPECT_EQ(last.cards[0].cid, f.view.entries[8].event.to_string());
  EXPECT_EQ(last.cards[1].cid, f.view.entries[9].event.to_string());
  EXPECT_EQ(last.next_offset, std::nullopt);
  EXPECT_EQ(last.offset, 8u);
  EXPECT_EQ(last.catalog, f.catalog_id);
  codec::Page first = f.page(0, 4);
  EXPECT_EQ(first.cards.size(), 4u);
  EXPECT_EQ(first.next_offset, 4u);
  // the end saturates: count 2^64 - 1 from offset 8 is the rest of the universe
  codec::Page saturated = f.page(8, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturated, last);
  EXPECT_EQ(f.page(9, 1).next_offset, std::nullopt);
  EXPECT_EQ(f.page(3, 6).next_offset, 9u);

  const std::string outside = "invalid proposal: catalog offset outside inventory";
  // An offset equal to the universe size, the largest offset and a count of zero all give the same
  // refusal.
  EXPECT_EQ(display(check_catalog_page(f.s, f.catalog_id, 10, 1)), outside);
  EXPECT_EQ(display(check_catalog_page(f.s, f.catalog_id, std::numeric_limits<std::uint64_t>::max(), 1)), outside);
  EXPECT_EQ(display(check_catalog_page(f.s, f.catalog_id, 0, 0)), outside);
  // An identifier hashed from other text, never offered, is denied access rather than read.
  Cid unoffered = content_codec::dag_cbor_cid_unchecked(content_codec::as_bytes("elsewhere"));
  EXPECT_EQ(display(check_catalog_page(f.s, unoffered, 0, 1)), "frame access denied: catalog outside session");
}

TEST(CatalogPages, Cards) {
  Fixture f(3);
  codec::Page p = f.page(0, 3);
  // nothing parked while before is the universe; the latest operator message is required
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(p.cards[i].parked);
    EXPECT_EQ(p.cards[i].bytes, f.view.entries[i].span.end);
    EXPECT_EQ(p.cards[i].required, i == 2);
    // The preview is compact JSON with "content" ahead of "role", matching the message the fixture
    // built with the roles swapped in its object.
    EXPECT_EQ(p.cards[i].preview, R"({"content":"message )" + std::to_string(i) +
                                      R"(","role":")" + (i % 2 ? "assistant" : "user") + R"("})");
  }
  // a before view lacking an occurrence, or holding it with another span, parks it
  codec::Projection before = f.view;
  before.entries.erase(before.entries.begin());
  // `spanned` keeps every occurrence but shortens entry 1's span; passed as the before list, it
  // parks position 1 and leaves position 0, which still matches exactly, unparked.
  std::vector<codec::Entry> spanned = f.view.entries;
  spanned[1].span.end -= 1;
  std::vector<session::TranscriptItem> items(3);
  std::vector<::json::Value> messages(3, ::json::Value(std::string(200, 'x')));
  auto cards = view_occurrences(f.view.entries, spanned, items, messages, 0, 3);
  EXPECT_EQ(cards[0].parked, false);
  EXPECT_EQ(cards[1].parked, true);
  // The 200-character string renders as a quote followed by 200 x's, so its first 96 characters
  // are the quote and 95 x's.
  EXPECT_EQ(cards[0].preview, "\"" + std::string(95, 'x'));
  // characters, not bytes
  std::vector<::json::Value> wide(3, ::json::Value(std::string("\xc3\xa9") + std::string(120, 'y')));
  EXPECT_EQ(view_occurrences(f.view.entries, before.entries, items, wide, 2, 3)[0].preview,
            "\"\xc3\xa9" + std::string(94, 'y'));
  // A start equal to or past the end yields no cards at all instead of an error.
  EXPECT_TRUE(view_occurrences(f.view.entries, before.entries, items, wide, 2, 2).empty());
  EXPECT_TRUE(view_occurrences(f.view.entries, before.entries, items, wide, 3, 2).empty());
}

TEST(CatalogContinuation, BaseViews) {
  Fixture f(3);
  // continuing from the catalog's own before view: the same view gives the same universe
  auto same = check_catalog_continuation(f.s, f.catalog_id, f.view);
  ASSERT_TRUE(same) << same.error().display();
  EXPECT_EQ(*same, f.view);
  // The request's projection is not an offered catalog, so continuation refuses it before
  // comparing any views.
  EXPECT_EQ(display(check_catalog_continuation(f.s, f.request.projection, f.view)),
            "frame access denied: offered catalog absent");
  // Dropping the last occurrence means the new view no longer extends the base, and a repeated
  // occurrence is an integrity fault rather than a refusal.
  codec::Projection shorter = f.view;
  shorter.entries.pop_back();
  EXPECT_EQ(display(check_catalog_continuation(f.s, f.catalog_id, shorter)),
            "invalid proposal: catalog view is not an append-only continuation");
  codec::Projection repeated = f.view;
  repeated.entries.push_back(f.view.entries[0]);
  EXPECT_EQ(display(check_catalog_continuation(f.s, f.catalog_id, repeated)),
            "frame integrity: continued occurrence repeated");

  // the head is an accepted decision on the earlier catalog: measured from its view
  codec::Decision d;
  d.catalog = f.catalog_id;
  d.outcome = codec::verdict::Accepted{};
  codec::Projection parked = f.view;
  parked.entries.erase(parked.entries.begin() + 1);
  d.after = *store::store_projection(f.s.store, parked);
  Cid head = content_codec::dag_cbor_cid_unchecked(content_codec::as_bytes("decision"));
  f.s.composition.decisions[head] = d;
  f.s.composition.composition_head = head;
  codec::Projection extended = parked;
  auto from_after = check_catalog_continuation(f.s, f.catalog_id, extended);
  ASSERT_TRUE(from_after) << from_after.error().display();
  EXPECT_EQ(from_after->entries, f.view.entries);
  // The full [e0, e1, e2] places e1 between the base's two occurrences, so it is not an
  // append-only continuation of [e0, e2].
  EXPECT_EQ(display(check_catalog_continuation(f.s, f.catalog_id, f.view)),
            "invalid proposal: catalog view is not an append-only continuation");
  // Each step breaks the head decision further: with no `after` view it is an integrity fault, and
  // once refused the head no longer counts as a continuation base.
  f.s.composition.decisions[head].after.reset();
  EXPECT_EQ(display(check_catalog_continuation(f.s, f.catalog_id, f.view)), "frame integrity: accepted view absent");
  f.s.composition.decisions[head].outcome = codec::verdict::Refused{codec::RefusalCause::NoProgress};
  EXPECT_EQ(display(check_catalog_continuation(f.s, f.catalog_id, f.view)),
            "invalid proposal: catalog head changed");
  // pins moved since the earlier catalog
  f.s.composition.pin_revision = head;
  // The head decision is still refused here, yet the pins message is the one reported, so the pin
  // check runs before the head check.
  EXPECT_EQ(display(check_catalog_continuation(f.s, f.catalog_id, f.view)), "invalid proposal: catalog pins changed");
}

// Only events are compared: b[0] has a different span but still excludes entries[2], and the
// result keeps a's order, 1 then 3.
TEST(CompositionDecisions, EntriesNotIn) {
  Fixture f(4);
  std::vector<codec::Entry> b = {f.view.entries[2], f.view.entries[0]};
  b[0].span.end = 1;  // only events are compared
  auto dropped = entries_not_in(f.view.entries, b);
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0], f.view.entries[1]);
  EXPECT_EQ(dropped[1], f.view.entries[3]);
}

}  // namespace
}  // namespace agent_harness::composition
