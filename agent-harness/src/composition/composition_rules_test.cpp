// The composition rules against a session whose composition state is set by hand: no record kind
// that sets it is accepted yet, so these are the composed branches' only tests.
#include "agent-harness/src/composition/composition_rules.hpp"

#include <gtest/gtest.h>

#include "agent-harness/src/composition/semantic_pins.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/store/store_identify.hpp"

namespace agent_harness::composition {
namespace {

using content_codec::Cid;
using session::Session;

// Gives a deterministic identifier for each seed string, used both as a map key and as an
// identifier that names nothing in the store.
Cid id(std::string_view seed) { return content_codec::dag_cbor_cid_unchecked(content_codec::as_bytes(seed)); }

// Members initialise in declaration order: the session first, then one recorded request with two
// user messages, then its decoded view. So `view` has two entries, each an admitted, complete
// occurrence.
struct Fixture {
  Session s = std::move(*Session::open(session::default_config()));
  session::RecordedRequest first = *session::record_request(
      s, *::json::parse(R"({"messages":[{"role":"user","content":"a"},{"role":"user","content":"b"}]})"), "json");
  codec::Projection view = *codec::decode_projection(s.store, first.projection);

  Cid store_view(codec::Projection p) { return *store::store_projection(s.store, p); }
  // Stores the projection, then turns the check's result into "ok" or the displayed error, so
  // expectations compare plain strings.
  std::string sources(const codec::Projection& p) {
    auto r = check_composition_sources(s, store_view(p));
    return r ? "ok" : r.error().display();
  }
  // Makes `decision` the accepted one, current in every respect.
  Cid accept(codec::Decision decision) {
    // Copying the session's current root, context revision and pin revision makes
    // accepted_composition return the decision until one of them changes.
    decision.root = s.active_root;
    decision.context_revision = s.context_revision;
    decision.pin_revision = s.composition.pin_revision;
    // Every call uses the same key, so a second accept on one fixture replaces the earlier
    // decision.
    Cid key = id("decision");
    s.composition.decisions.insert_or_assign(key, decision);
    s.composition.accepted_decision = key;
    return key;
  }
};

TEST(CompositionRules, CheckCompositionSources) {
  Fixture f;
  EXPECT_EQ(f.sources(f.view), "ok");
  codec::Projection empty = f.view;
  empty.entries.clear();
  // A view with no entries has nothing to prove and still renders.
  EXPECT_EQ(f.sources(empty), "ok");
  codec::Projection unadmitted = f.view;
  unadmitted.entries[0].event = id("nothing");
  EXPECT_EQ(f.sources(unadmitted), "frame integrity: composition source is not admitted");
  codec::Projection repeated = f.view;
  // Copying entry 0 over entry 1 leaves each entry valid on its own, so only the repeat check can
  // catch it.
  repeated.entries[1] = repeated.entries[0];
  EXPECT_EQ(f.sources(repeated), "frame integrity: composition substitutes or repeats an occurrence");
  codec::Projection substituted = f.view;
  // Entry 0 now points at event 1's payload, which is not the payload of its own event.
  substituted.entries[0].source = substituted.entries[1].source;
  EXPECT_EQ(f.sources(substituted), "frame integrity: composition substitutes or repeats an occurrence");
  codec::Projection partial = f.view;
  partial.entries[0].span.end -= 1;
  EXPECT_EQ(f.sources(partial), "frame integrity: composition requires complete message occurrences");
  codec::Projection unrenderable = f.view;
  // Changing only the renderer passes every entry check and fails at the final rendering step.
  unrenderable.renderer = "responses-messages-v1";
  EXPECT_EQ(f.sources(unrenderable), "frame integrity: Responses rendering requires input");
}

TEST(CompositionRules, AcceptedCompositionAndAttribution) {
  Fixture f;
  auto matches = [&](const Cid& projection) {
    auto r = check_request_matches_composition(f.s, projection);
    if (!r) return r.error().display();
    return *r ? r->value().to_string() : std::string("none");
  };
  // no decision: the last request's view, and no attribution
  EXPECT_EQ(accepted_composition(f.s), nullptr);
  // With no decision, the view falls back to the last request's projection and nothing is
  // attributed.
  EXPECT_EQ(*accepted_view(f.s), f.first.projection);
  EXPECT_EQ(matches(f.first.projection), "none");
  EXPECT_TRUE(differs_from_accepted(f.s, f.first.projection));

  codec::Decision d;
  d.after = f.first.projection;
  // The decision's `after` is the request's own projection, so accepted_view gives the same
  // identifier through the other branch.
  Cid key = f.accept(d);
  ASSERT_NE(accepted_composition(f.s), nullptr);
  EXPECT_EQ(*accepted_view(f.s), f.first.projection);
  EXPECT_EQ(matches(f.first.projection), key.to_string());
  // With a current decision, a different projection is an error rather than none.
  EXPECT_EQ(matches(id("other")), "invalid proposal: request differs from accepted composition");
  EXPECT_FALSE(differs_from_accepted(f.s, f.first.projection));
  // A record whose composition is empty fails, because the derived attribution is `key`.
  codec::RequestRecord unbound{std::nullopt, f.first.projection, f.first.projection, "json"};
  EXPECT_EQ(check_request_binding(f.s, unbound).error().display(),
            "frame integrity: request composition binding mismatch");
  unbound.composition = key;
  EXPECT_TRUE(check_request_binding(f.s, unbound));

  // messages that differ from the accepted view are refused before anything is appended
  const Cid head = f.s.head;
  // A single message produces a different projection. The unchanged head shows the refusal happens
  // before anything is appended.
  auto refused = session::record_request(f.s, *::json::parse(R"({"messages":[{"role":"user","content":"a"}]})"), "json");
  EXPECT_EQ(refused.error().display(), "invalid proposal: request differs from accepted composition");
  EXPECT_EQ(f.s.head, head);

  // the context moved on: no accepted composition, yet its view stays attributed to it
  f.s.context_revision = id("moved");
  EXPECT_EQ(accepted_composition(f.s), nullptr);
  EXPECT_EQ(matches(f.first.projection), key.to_string());
  EXPECT_EQ(matches(id("other")), "none");
  // another root: attributed to nothing
  f.s.active_root = id("another root");
  EXPECT_EQ(matches(f.first.projection), "none");

  // an accepted decision without a view
  Fixture g;
  // A current decision with an empty `after` makes accepted_view an integrity error.
  g.accept(codec::Decision{});
  EXPECT_EQ(accepted_view(g.s).error().display(), "frame integrity: accepted composition has no view");
  Fixture h;
  // Without a decision or a last request, accepted_view has nothing to start from.
  h.s.requests.last_request.reset();
  EXPECT_EQ(accepted_view(h.s).error().display(), "invalid proposal: composition requires a recorded request");
}

TEST(CompositionRules, ProjectionRecordsAndTheContextRevision) {
  Fixture f;
  namespace jr = codec::journal;
  // the projection of the accepted composition's view leaves the context revision where it is
  codec::Decision d;
  d.after = f.first.projection;
  f.accept(d);
  const auto before = f.s.context_revision;
  // Appending a record that uses the accepted view must leave the context revision untouched.
  ASSERT_TRUE(f.s.append(jr::ProjectionUsed{f.first.projection}));
  EXPECT_EQ(f.s.context_revision, before);
  // any other projection moves it to its own journal node
  codec::Projection other = f.view;
  // Dropping the last entry gives a different view. Using it moves the context revision to the new
  // head and leaves only entry 0's event in view_events.
  other.entries.pop_back();
  Cid other_id = *store::store_projection(f.s.store, other);
  ASSERT_TRUE(f.s.append(jr::ProjectionUsed{other_id}));
  EXPECT_EQ(f.s.context_revision, f.s.head);
  EXPECT_EQ(f.s.transcript.view_events, std::vector<Cid>{other.entries[0].event});
}

TEST(SemanticPins, IdentityAndCoverage) {
  Fixture f;
  // With no snapshot, there is no identifier and any entry list covers it.
  EXPECT_EQ(*pin_snapshot_id(f.s), std::nullopt);
  EXPECT_TRUE(check_semantic_pins(f.s, {}));
  // The snapshot pins event 1 as the objective and event 0 as the latest operator message, so both
  // events must appear.
  codec::Pins pins{"goal", {{codec::PinKind::Objective, f.view.entries[1].event},
                            {codec::PinKind::LatestOperator, f.view.entries[0].event}}};
  f.s.composition.pins = pins;
  auto bytes = codec::encode_pins(pins);
  // The snapshot id is the CID of the encoded Pins, so equal snapshots give equal ids.
  EXPECT_EQ(**pin_snapshot_id(f.s), content_codec::dag_cbor_cid_unchecked(*bytes));
  EXPECT_TRUE(check_semantic_pins(f.s, f.view.entries));
  std::vector<codec::Entry> reversed(f.view.entries.rbegin(), f.view.entries.rend());
  // Coverage ignores order: the reversed entries still name both events.
  EXPECT_TRUE(check_semantic_pins(f.s, reversed));
  // a pinned event named only as a source does not count
  std::vector<codec::Entry> as_source{f.view.entries[0]};
  // Event 1 now appears only as entry 0's source. Matching is done on events alone, so the pin
  // counts as missing.
  as_source[0].source = f.view.entries[1].event;
  EXPECT_EQ(check_semantic_pins(f.s, as_source).error().display(),
            "invalid proposal: context omits a current semantic pin (possibly a stale revision)");
  // A snapshot with no pinned entries never enters the loop, so an empty entry list passes.
  f.s.composition.pins = codec::Pins{"none", {}};
  EXPECT_TRUE(check_semantic_pins(f.s, {}));
}

}  // namespace
}  // namespace agent_harness::composition
