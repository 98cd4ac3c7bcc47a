// Request replay and request templates over hand-built stores: every record is put by hand, so
// each rule meets exactly the fault it names.
#include "agent-harness/src/composition/check_dispatch.hpp"

#include <gtest/gtest.h>

#include "agent-frame/src/event/encode.hpp"
#include "agent-harness/src/codec/catalog_records.hpp"
#include "agent-harness/src/codec/queue_records.hpp"
#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/composition/composition_test_support.hpp"
#include "content-codec/records/record_writer.hpp"
#include "agent-harness/src/render/request_template.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::composition {
namespace {

namespace ev = agent_frame::event;
using codec::Entry;
using codec::Projection;
using codec::RequestRecord;
using content_codec::Cid;
using testing::put;

// Stores raw text and returns its identifier; the dereference makes a storage failure abort the
// test.
Cid material(store::FrameStore& store, std::string_view text) { return *store.put_source(content_codec::as_bytes(text)); }

// Success yields the rendered request bytes, so an expected rendering and an expected error
// message both compare as plain strings.
std::string display(const HarnessResult<std::string>& r) { return r ? *r : r.error().display(); }

// The template holds an empty message array and model "m"; the single entry covers the whole
// message, span [0, size), and `bytes` is that message spliced into the template's array.
struct Fixture {
  store::FrameStore store = store::FrameStore::in_memory(1 << 20);
  Cid template_id = material(store, R"({"messages":[],"model":"m"})");
  std::string message = R"({"content":"hi","role":"user"})";
  Cid source = material(store, message);
  // The event identifier is hashed from fixed text and nothing is stored under it; replay without
  // a composition reads only the projection, template and source.
  Entry entry{content_codec::dag_cbor_cid_unchecked(content_codec::as_bytes("event")), source, "user",
              {0, message.size()}};
  Projection projection{1, "json-messages-v1", "messages", template_id, {entry}};
  Cid projection_id = put(store, projection);
  std::string bytes = R"({"messages":[{"content":"hi","role":"user"}],"model":"m"})";

  // Each call stores the expected bytes again and uses their raw identifier as the commitment.
  RequestRecord request(std::optional<Cid> composition = std::nullopt) {
    return RequestRecord{composition, projection_id, material(store, bytes), "openai"};
  }

  // An accepted decision whose submission, catalog, actor, budget and views all read back.
  // With `queued`, the submission answers that queued proposal (its catalog is filled in here).
  codec::Decision decision(std::string_view submitted_actor = "model", std::optional<codec::Queued> queued = {}) {
    codec::Actor actor{"model", "harness"};
    Cid actor_id = put(store, actor);
    Cid other_actor = put(store, codec::Actor{std::string(submitted_actor), "harness"});
    Cid policy = put(store, codec::CompositionBudget{100});
    codec::Catalog catalog;
    // Every view of the catalog points at the one projection, so each render_view call in the
    // check reads the same record.
    catalog.run = catalog.root = catalog.request = projection_id;
    catalog.before = projection_id;
    catalog.universe = projection_id;
    catalog.policy = policy;
    Cid catalog_id = put(store, catalog);
    std::optional<Cid> queued_id;
    if (queued) {
      queued->catalog = catalog_id;
      queued_id = put(store, *queued);
    }
    codec::Submission submission{queued_id, catalog_id, submitted_actor == "model" ? actor_id : other_actor, {}};
    auto submission_bytes = codec::encode_submission(submission);
    Cid payload = *store.put_source(*submission_bytes);
    ev::EventNode proposal{ev::EventBody{catalog_id, ev::Origin::Model, ev::Intervention{}, payload, 3, {}, 0}, {}};
    auto proposal_bytes = ev::encode_event(proposal);
    // The proposal is stored under its canonical identifier so decode_event can find it by that
    // identifier.
    Cid proposal_id = *content_codec::cid_of_canonical(*proposal_bytes);
    EXPECT_TRUE(store.put_record(*proposal_bytes, proposal_id));
    // The decision points at the projection both before and after, matching the request's
    // projection, so only the field a case alters can fail.
    codec::Decision d;
    d.version = 1;
    d.queued = queued_id;
    d.run = d.root = projection_id;
    d.catalog = catalog_id;
    d.proposal = proposal_id;
    d.actor = actor_id;
    d.policy = policy;
    d.before = projection_id;
    d.after = projection_id;
    d.outcome = codec::verdict::Accepted{};
    return d;
  }
};

// A commitment one byte longer, and a dag-cbor identifier of the correct bytes, are both refused
// with the same message.
TEST(CheckDispatch, RequestsWithoutComposition) {
  Fixture f;
  EXPECT_EQ(display(check_dispatch(f.store, f.request())), f.bytes);
  RequestRecord one_byte_off = f.request();
  one_byte_off.commitment = material(f.store, f.bytes + " ");
  EXPECT_EQ(display(check_dispatch(f.store, one_byte_off)),
            "frame integrity: request replay differs from dispatch commitment");
  RequestRecord wrong_codec = f.request();
  wrong_codec.commitment = content_codec::dag_cbor_cid_unchecked(content_codec::as_bytes(f.bytes));
  EXPECT_EQ(display(check_dispatch(f.store, wrong_codec)),
            "frame integrity: request replay differs from dispatch commitment");
}

TEST(CheckDispatch, ComposedRequests) {
  Fixture f;
  codec::Decision accepted = f.decision();
  EXPECT_EQ(display(check_dispatch(f.store, f.request(put(f.store, accepted)))), f.bytes);

  codec::Decision refused = accepted;
  refused.outcome = codec::verdict::Refused{codec::RefusalCause::Capacity};
  codec::Decision version_2 = accepted;
  version_2.version = 2;
  codec::Decision other_view = accepted;
  other_view.after = content_codec::dag_cbor_cid_unchecked(content_codec::as_bytes("another view"));
  // Only the submission's actor differs, so the read-back passes and the attribution comparison
  // fails.
  codec::Decision other_actor = f.decision("someone else");
  // The zero catalog identifier is replaced inside decision(); the queued actor equals the
  // decision's actor and the changes are empty, so this queued case succeeds.
  codec::Queued faithful{Cid{}, codec::Actor{"model", "harness"}, {}};
  codec::Decision queued = f.decision("model", faithful);
  codec::Queued other_changes = faithful;
  // A queued proposal whose changes differ, or whose actor names another model, fails only the
  // comparison made inside the queued branch.
  other_changes.proposal.changes = {codec::Change{f.entry.event, codec::ChangeAction::Park, "not needed"}};
  codec::Decision changed_queue = f.decision("model", other_changes);
  codec::Queued other_queued_actor = faithful;
  other_queued_actor.actor.model = "another model";
  codec::Decision changed_queue_actor = f.decision("model", other_queued_actor);
  codec::Decision lost_unit = accepted;
  // The elision's unit was never stored, so the not-found error names it.
  lost_unit.elisions = {codec::Elision{f.entry.event, content_codec::dag_cbor_cid_unchecked(content_codec::as_bytes("u"))}};
  codec::Decision lost_catalog = accepted;
  // The decision's catalog is decoded first, so an absent catalog is reported before the proposal
  // or any view is read.
  lost_catalog.catalog = content_codec::dag_cbor_cid_unchecked(content_codec::as_bytes("absent"));
  const std::string refused_text = "frame integrity: request names a refused or different composition";
  struct Case {
    const codec::Decision* decision;
    std::string expected;
  } cases[] = {
      {&refused, refused_text},
      {&version_2, refused_text},
      {&other_view, refused_text},
      {&other_actor, "frame integrity: request composition attribution differs"},
      {&queued, f.bytes},
      {&changed_queue, "frame integrity: queued proposal differs from dispatched decision"},
      {&changed_queue_actor, "frame integrity: queued proposal differs from dispatched decision"},
      {&lost_unit, "frame storage: node not found: " + lost_unit.elisions[0].unit.to_string()},
      {&lost_catalog, "frame storage: node not found: " + lost_catalog.catalog.to_string()},
  };
  // Each decision is stored and named by a fresh request, so every case runs the whole check from
  // the start.
  for (const Case& c : cases) EXPECT_EQ(display(check_dispatch(f.store, f.request(put(f.store, *c.decision)))), c.expected);
}

TEST(RequestTemplate, Refusals) {
  Fixture f;
  auto with = [&](auto change) {
    Projection p = f.projection;
    change(p);
    return display(render::render_request_template(p, f.store));
  };
  Cid absent = content_codec::raw_cid(content_codec::as_bytes("absent"));
  const std::string unsupported = "frame integrity: unsupported projection renderer or schema";
  // schema, renderer and field are checked before the template is read
  EXPECT_EQ(with([&](Projection& p) { p.schema = 2, p.template_ = absent; }), unsupported);
  EXPECT_EQ(with([&](Projection& p) { p.renderer = "ollama", p.template_ = absent; }), unsupported);
  EXPECT_EQ(with([&](Projection& p) { p.field = "prompt", p.template_ = absent; }), unsupported);
  Cid input_template = material(f.store, R"({"input":[]})");
  // The OpenAI and Anthropic renderers refuse the "input" field, and the Responses renderer
  // refuses "messages".
  EXPECT_EQ(with([&](Projection& p) { p.renderer = "openai-messages-v1", p.field = "input", p.template_ = input_template; }),
            "frame integrity: OpenAI chat rendering requires messages");
  EXPECT_EQ(with([&](Projection& p) { p.renderer = "anthropic-messages-v1", p.field = "input", p.template_ = input_template; }),
            "frame integrity: Anthropic rendering requires messages");
  EXPECT_EQ(with([&](Projection& p) { p.renderer = "responses-messages-v1"; }),
            "frame integrity: Responses rendering requires input");
  // A template must be an object holding an empty array under the projection's field; a non-empty
  // array or a missing field fails the same way.
  EXPECT_EQ(with([&](Projection& p) { p.template_ = material(f.store, "[]"); }),
            "frame integrity: request template is not an object");
  EXPECT_EQ(with([&](Projection& p) { p.template_ = material(f.store, R"({"messages":[1]})"); }),
            "frame integrity: request template must contain an empty message array");
  EXPECT_EQ(with([&](Projection& p) { p.template_ = material(f.store, R"({"input":[]})"); }),
            "frame integrity: request template must contain an empty message array");
  // Template parse errors are passed through as integrity errors with their position.
  EXPECT_EQ(with([&](Projection& p) { p.template_ = material(f.store, "{"); }),
            "frame integrity: EOF while parsing an object at line 1 column 1");
  // The recorded role must match the selected material, and a span running past the end of its
  // source is refused.
  EXPECT_EQ(with([&](Projection& p) { p.entries[0].role = "assistant"; }),
            "frame integrity: recorded role differs from selected material");
  EXPECT_EQ(with([&](Projection& p) { p.entries[0].span.end += 1; }), "frame integrity: selected span is absent");
  // No entries leaves the template as it was, and the "input" field works with the json renderer
  // as "messages" does.
  EXPECT_EQ(with([&](Projection& p) { p.entries.clear(); }), R"({"messages":[],"model":"m"})");
  EXPECT_EQ(with([&](Projection& p) { p.field = "input", p.template_ = material(f.store, R"({"input":[]})"); }),
            R"({"input":[{"content":"hi","role":"user"}]})");
  // Anthropic: the template's "system" goes when the messages carry none
  EXPECT_EQ(with([&](Projection& p) {
              // Text content also becomes a list of typed text blocks in the output.
              p.renderer = "anthropic-messages-v1", p.template_ = material(f.store, R"({"messages":[],"system":"s"})");
            }),
            R"({"messages":[{"content":[{"text":"hi","type":"text"}],"role":"user"}]})");
  // Content that is already structured is refused by the Anthropic source renderer.
  std::string structured = R"({"content":[{"type":"text"}],"role":"user"})";
  EXPECT_EQ(with([&](Projection& p) {
              p.renderer = "anthropic-messages-v1";
              p.entries[0].source = material(f.store, structured);
              p.entries[0].span.end = structured.size();
            }),
            "frame integrity: Anthropic source rendering requires canonical text messages; use the native request "
            "path for structured content");
}

}  // namespace
}  // namespace agent_harness::composition
