// The composition cases driven through the journal append of a native session: a catalog, its
// page, a queued proposal, the proposal event and the decision the rules derive, then a request
// attributed to it. Hosts never append these records; restored journals are the Python tests'.
#include "agent-harness/src/composition/verify/composition_cases.hpp"

#include <gtest/gtest.h>

#include "agent-frame/src/event/units.hpp"
#include "agent-harness/src/codec/catalog_records.hpp"
#include "agent-harness/src/codec/queue_records.hpp"
#include "agent-harness/src/composition/catalog_rules.hpp"
#include "agent-harness/src/composition/composition_decisions.hpp"
#include "agent-harness/src/composition/composition_test_support.hpp"
#include "agent-harness/src/render/request_template.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/store/store_identify.hpp"
#include "content-codec/canonical.hpp"
#include "content-codec/records/record_writer.hpp"

namespace agent_harness::composition::verify {
namespace {

namespace ev = agent_frame::event;
namespace jr = codec::journal;
using content_codec::Cid;
using session::Session;
using composition::testing::catalog_of;
using composition::testing::put;

// Drives one proposal from catalog to applied decision through Session::append, which runs the
// record verifier before the head moves. It then checks the request recorded after the decision
// and the queue rule on a second queuing.
TEST(CompositionCases, ALiveCompositionThroughTheAppend) {
  Session s = std::move(*Session::open(session::default_config()));
  // Three messages give three view entries. The proposal below parks entry 1, the assistant
  // message, and leaves q and q2.
  auto body = ::json::parse(
      R"({"messages":[{"role":"user","content":"q"},{"role":"assistant","content":"a"},{"role":"user","content":"q2"}]})");
  session::RecordedRequest first = *session::record_request(s, *body, "json");
  codec::Projection view = *codec::decode_projection(s.store, first.projection);
  // Kept so the end of the test can show that none of the composition records changed the context
  // revision.
  const auto revision = s.context_revision;

  codec::Catalog catalog = catalog_of(s, first, view, 4096);
  catalog.context_revision = s.context_revision;
  Cid catalog_id = put(s.store, catalog);
  ASSERT_TRUE(s.append(jr::CompositionCatalog{catalog_id}));
  EXPECT_EQ(s.composition.current_catalog, catalog_id);

  // The page is read from the catalog that the append above made current.
  codec::Page page = *check_catalog_page(s, catalog_id, 0, 3);
  ASSERT_TRUE(s.append(jr::CompositionPage{put(s.store, page)}));

  // A single Park change on view entry 1, with the reason "done".
  codec::Proposal proposal{std::nullopt, {codec::Change{view.entries[1].event, codec::ChangeAction::Park, "done"}},
                           std::nullopt};
  Cid queued = put(s.store, codec::Queued{catalog_id, codec::Actor{"model", "harness"}, proposal});
  ASSERT_TRUE(s.append(jr::CompositionQueued{queued}));
  EXPECT_EQ(s.composition.turn_queued, 1u);
  EXPECT_EQ(s.composition.queued_proposals, std::vector<Cid>{queued});
  // a queued proposal counts for its turn only; it stays queued
  s.start_turn();
  EXPECT_EQ(s.composition.turn_queued, 0u);
  Cid actor = put(s.store, codec::Actor{"model", "harness"});
  codec::Submission submission{queued, catalog_id, actor, proposal};
  // The proposal event's parents are every event of the current view.
  content_codec::CidSet parents;
  for (const codec::Entry& e : view.entries) parents.insert(e.event);
  // The submission's encoding is the event's payload, and the decision verifier decodes the
  // submission back from it.
  Cid event = *s.admit_event(ev::Origin::Model, ev::Observation{}, *codec::encode_submission(submission), parents, {}, 0);
  ASSERT_TRUE(s.append(jr::CompositionProposed{event}));

  // The test derives the outcome with decide_composition, the same rule the verifier runs again,
  // so the record built below must match the verifier's own result.
  auto outcome = decide_composition(s, catalog, submission);
  ASSERT_TRUE(outcome);
  const codec::Projection& after = std::get<codec::Projection>(*outcome);
  ASSERT_EQ(after.entries.size(), 2u);
  const codec::Entry& dropped = view.entries[1];
  auto material = *s.store.get_source(dropped.source);
  // The elision covers the whole dropped message, from 0 to its size, under the event's payload
  // root. The verifier mints a unit the same way from the entry's span and compares unit
  // identifiers.
  auto unit = ev::mint_derivation(ev::DerivationOp::Elide, material, 0, material.size(),
                                  s.events.at(dropped.event).payload.root);
  // Every field that context_holds compares is taken from the session's present state. The fields
  // left unset keep defaults that pass those comparisons, or the append below would fail.
  codec::Decision d;
  d.queued = queued;
  d.run = s.run;
  d.root = s.active_root;
  d.catalog = catalog_id;
  d.proposal = event;
  d.actor = actor;
  d.context_revision = s.context_revision;
  d.policy = catalog.policy;
  d.before = first.projection;
  d.after = *store::store_projection(s.store, after);
  d.outcome = codec::verdict::Accepted{};
  d.elisions = {codec::Elision{dropped.event, *store::store_derivation(s.store, unit->derivation())}};
  // The rendered size of the after view. The verifier compares it exactly with its own rendering.
  d.bytes = render::render_request_template(after, s.store)->size();
  Cid decision = put(s.store, d);
  // On failure the message shows the head, which has not moved.
  ASSERT_TRUE(s.append(jr::Composition{decision})) << s.head.to_string();
  EXPECT_EQ(s.composition.accepted_decision, decision);
  EXPECT_EQ(s.composition.composition_head, decision);
  // Accepting the decision takes the proposal off the queue.
  EXPECT_TRUE(s.composition.queued_proposals.empty());
  // The view is now entries 0 and 2, in their original order.
  EXPECT_EQ(s.transcript.view_events, (std::vector<Cid>{view.entries[0].event, view.entries[2].event}));
  // no composition record moved the context
  EXPECT_EQ(s.context_revision, revision);

  auto again = ::json::parse(R"({"messages":[{"role":"user","content":"q"},{"role":"user","content":"q2"}]})");
  // The second request sends the composed messages, and record_request binds it to the accepted
  // decision.
  session::RecordedRequest composed = *session::record_request(s, *again, "json");
  EXPECT_EQ(composed.composition, decision);
  EXPECT_EQ(composed.projection, *d.after);
  // Replaying the recorded request gives back the exact bytes that were recorded.
  EXPECT_EQ(*session::replay(s, composed.request), composed.bytes);

  // a decided proposal may be queued again, but not while it is queued (a failed append aborts)
  ASSERT_TRUE(s.append(jr::CompositionQueued{queued}));
  EXPECT_EQ(s.composition.turn_queued, 1u);
  // The second queuing is refused as a proposal error, and the failed append leaves the session
  // aborted.
  EXPECT_EQ(s.append(jr::CompositionQueued{queued}).error().display(),
            "invalid proposal: invalid model composition proposal");
  EXPECT_TRUE(s.aborted);
}

}  // namespace
}  // namespace agent_harness::composition::verify
