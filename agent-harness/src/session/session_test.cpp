/*
 * Tests for Session covering six areas: creating a run, the config admission rules, journal
 * appends, verifier refusals, writer conflicts and unit derivations. Each test builds its session
 * through `new_session`, which opens a session with no checkpoint path when given no directory, or
 * creates one over a FrameStore in the given directory. `observe` is the common way to admit an
 * operator observation and append it. Several tests use the same shared checks: a refused append
 * sets `aborted` and leaves `head` where it was, and later writes then report the abort error. The
 * checkpoint file under `heads/<run>` always holds the current head text followed by a newline.
 */
#include "agent-harness/src/session/session.hpp"

#include <gtest/gtest.h>

#include "platform/os/temp_dir.hpp"
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent-frame/src/event/units.hpp"
#include "agent-harness/src/composition/verify/replay_record.hpp"
#include "agent-harness/src/record_ids.hpp"
#include "agent-harness/src/store/store_identify.hpp"
#include "content-codec/canonical.hpp"
#include "content-codec/json_value.hpp"

namespace agent_harness::session {
namespace {

namespace fs = std::filesystem;
namespace ev = agent_frame::event;
namespace jr = codec::journal;


// Reads the whole file in binary mode, so the checkpoint text can be compared byte for byte,
// including its trailing newline.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
content_codec::ByteView bytes(std::string_view s) { return content_codec::as_bytes(s); }

// Without a directory, `Session::open` is used and the session has no checkpoint path. With a
// directory, the store is opened with the config's record byte limit before the session is created
// over it.
Session new_session(const fs::path* dir = nullptr, SessionConfig config = default_config()) {
  if (dir == nullptr) return std::move(*Session::open(config));
  auto store = store::FrameStore::open(dir->string(), config.max_record_bytes);
  return std::move(*Session::create(std::move(*store), config));
}

// Admits and appends an operator observation; returns its event.
Cid observe(Session& s, std::string_view text) {
  // Admission only yields the event CID. The separate append is what records it in the journal and
  // moves the head.
  auto e = s.admit_event(ev::Origin::Operator, ev::Observation{}, bytes(text), {}, {}, 0);
  EXPECT_TRUE(e) << e.error().display();
  auto r = s.append(jr::Observation{*e});
  EXPECT_TRUE(r) << r.error().display();
  return *e;
}

// Two sessions over one directory each start a distinct run whose head is the run node itself.
// Each gets its own checkpoint file, named by the run under the canonical directory path.
TEST(Session, CreationWritesRunAndDurableHead) {
  os::TempDir d("dorv-session");
  Session a = new_session(&d.path());
  Session b = new_session(&d.path());
  EXPECT_EQ(a.head, a.run);
  EXPECT_NE(a.run, b.run);
  ASSERT_TRUE(a.checkpoint_path());
  // The expected path is built from `fs::canonical`, so the stored checkpoint path is compared in
  // resolved form.
  EXPECT_EQ(*a.checkpoint_path(), (fs::canonical(d.path()) / "heads" / a.run.to_string()).string());
  EXPECT_EQ(slurp(*a.checkpoint_path()), a.run.to_string() + "\n");
  // A session opened without a store directory reports no checkpoint path.
  EXPECT_FALSE(new_session().checkpoint_path());
}

// Each case edits a default config and then opens a storeless session. An empty expected error
// means the open succeeds. Zero retries is allowed, but zero dereferences, zero slice bytes or an
// empty authority are refused. Two cases show that the authority-context mismatch is reported
// ahead of the empty-authority refusal.
TEST(Session, AdmissionTable) {
  struct Case {
    void (*edit)(SessionConfig&);
    const char* error;  // empty when admitted
  } cases[] = {
      {[](SessionConfig&) {}, ""},
      {[](SessionConfig& c) { c.max_retries = 0; }, ""},
      {[](SessionConfig& c) { c.max_dereferences = 0; }, "frame access denied: authority and all hard budgets must be nonempty"},
      {[](SessionConfig& c) { c.max_slice_bytes = 0; }, "frame access denied: authority and all hard budgets must be nonempty"},
      {[](SessionConfig& c) { c.authority = ""; }, "frame access denied: authority and all hard budgets must be nonempty"},
      {[](SessionConfig& c) { c.hermetic = true; },
       "frame access denied: hermetic sessions require an explicit admitted-input contract"},
      {[](SessionConfig& c) { c.hermetic = true; c.admitted_inputs = {"x"}; }, ""},
      {[](SessionConfig& c) { c.authority_context = ::json::Value("ctx"); },
       "frame access denied: authority context differs from its content identity"},
      {[](SessionConfig& c) { c.authority = ""; c.authority_context = ::json::Value("ctx"); },
       "frame access denied: authority context differs from its content identity"},
      {[](SessionConfig& c) {
         c.authority_context = ::json::Value("ctx");
         // Sets the authority to the CID text of the context's DAG-CBOR encoding, so the context
         // and its content identity agree and the config is admitted.
         c.authority = content_codec::dag_cbor_cid_unchecked(*content_codec::encode_json_value(*c.authority_context)).to_string();
       },
       ""},
      {[](SessionConfig& c) { c.max_record_bytes = 0; }, "harness budget exhausted: record bytes limit must be positive"},
  };
  for (const Case& c : cases) {
    SessionConfig config = default_config();
    c.edit(config);
    auto s = Session::open(config);
    // On success the result maps to the empty string, so one comparison covers both admitted and
    // refused cases.
    EXPECT_EQ(s ? "" : s.error().display(), c.error);
  }
}

// After one observation the journal holds two nodes, the run and the observation. The new head
// equals `journal_node_cid` of the record over the previous head, and it is also the context
// revision. The checkpoint is rewritten, the node file `<head>.cbor` exists in the directory, and
// the operator event's payload root becomes the active root.
TEST(Session, AppendMovesHeadAndAdoptsOperatorRoot) {
  os::TempDir d("dorv-session");
  Session s = new_session(&d.path());
  Cid before = s.head;
  Cid event = observe(s, "hello");
  EXPECT_EQ(s.node_count, 2u);
  auto expected = journal_node_cid(jr::Observation{event}, before);
  EXPECT_EQ(s.head, *expected);
  EXPECT_EQ(slurp(*s.checkpoint_path()), s.head.to_string() + "\n");
  EXPECT_EQ(s.active_root, s.events.at(event).payload.root);
  EXPECT_EQ(s.context_revision, s.head);
  EXPECT_TRUE(fs::exists(d.path() / (s.head.to_string() + ".cbor")));
}

// With a limit of 2 history nodes, the run node and the "one" observation fill the journal. The
// third append fails on the budget, marks the session aborted and keeps the head. From then on
// both `append` and `ensure_writer` refuse with the abort message.
TEST(Session, HistoryBudgetAbortsTheSession) {
  SessionConfig config = default_config();
  config.max_history_nodes = 2;
  Session s = new_session(nullptr, config);
  observe(s, "one");
  // Admitting an event is not limited by the history budget; only appending is.
  auto e = s.admit_event(ev::Origin::Operator, ev::Observation{}, bytes("two"), {}, {}, 0);
  ASSERT_TRUE(e);
  Cid head = s.head;
  EXPECT_EQ(s.append(jr::Observation{*e}).error().display(), "harness budget exhausted: session journal");
  EXPECT_TRUE(s.aborted);
  EXPECT_EQ(s.head, head);
  EXPECT_EQ(s.append(jr::Observation{*e}).error().display(),
            "frame storage: session aborted after a failed journal append; restore a verified checkpoint");
  EXPECT_EQ(s.ensure_writer().error().display(),
            "frame storage: session aborted after a failed journal append; restore a verified checkpoint");
}

// Each case builds a record that the verifier refuses. The expectations are a specific integrity
// or access error, `aborted` set, and `head` unchanged.
TEST(Session, VerifierRefusalsAbort) {
  struct Case {
    const char* name;
    std::function<codec::JournalRecord(Session&)> record;
    const char* error;
  } cases[] = {
      {"nested run", [](Session& s) { return jr::Run{2, s.config, s.active_root}; }, "frame integrity: nested run record"},
      {"relabel",
       [](Session& s) {
         // An operator observation carried in an Intervention record is refused because the
         // record's label differs from the event's own operation.
         return jr::Intervention{*s.admit_event(ev::Origin::Operator, ev::Observation{}, bytes("x"), {}, {}, 0)};
       },
       "frame integrity: journal record relabels the event operation"},
      {"resume of another head", [](Session& s) { return jr::Resume{s.active_root, s.config.authority}; },
       "frame access denied: resume contract mismatch"},
      {"reply without request",
       [](Session& s) { return jr::Reply{s.active_root, s.active_root}; },
       "frame integrity: reply names an unrecorded request"},
      {"transcript of no event", [](Session& s) { return jr::Transcript{{s.head}}; },
       "frame integrity: transcript event is absent"},
  };
  for (const Case& c : cases) {
    // A fresh session per case is needed because every refusal aborts the session it happens in.
    Session s = new_session();
    Cid head = s.head;
    auto r = s.append(c.record(s));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().display(), c.error) << c.name;
    EXPECT_TRUE(s.aborted) << c.name;
    EXPECT_EQ(s.head, head) << c.name;
  }
}

// A Resume record that names the current head with the session's own authority is accepted. By
// contrast, naming the active root in the verifier table is refused.
TEST(Session, ResumeNamingTheHeadIsAccepted) {
  Session s = new_session();
  Cid revision_before = s.head;
  ASSERT_TRUE(s.append(jr::Resume{s.head, s.config.authority}));
  EXPECT_FALSE(s.context_revision.has_value());  // resume leaves the context revision alone
  (void)revision_before;
}

TEST(Session, EventsBelongToOneJournalPosition) {
  Session s = new_session();
  // Admission is content-addressed here: the same origin, kind and text before any append yields
  // the same CID.
  auto e = s.admit_event(ev::Origin::Operator, ev::Observation{}, bytes("p"), {}, {}, 0);
  ASSERT_TRUE(e);
  // The same text admitted again before anything is appended is the same event.
  EXPECT_EQ(*s.admit_event(ev::Origin::Operator, ev::Observation{}, bytes("p"), {}, {}, 0), *e);
  observe(s, "other");  // takes position 1
  // Once another observation has taken journal position 1, the earlier-admitted event no longer
  // matches the position it would now occupy.
  EXPECT_EQ(s.check_event_position(*e).error().display(),
            "frame integrity: event occurrence differs from its journal position");
}

TEST(Session, AdmissionRulesAndRoots) {
  Session s = new_session();
  // An observation must have external origin, so a Harness-origin observation is refused at
  // admission, before anything is appended.
  EXPECT_EQ(s.admit_event(ev::Origin::Harness, ev::Observation{}, bytes("x"), {}, {}, 0).error().display(),
            "frame integrity: invalid event: observations must be external and have no derivation sources");
  Cid op = observe(s, "prompt");
  // A derived Retrieval event with no source listed is refused.
  EXPECT_EQ(s.admit_event(ev::Origin::Model, ev::Retrieval{}, bytes("page"), {}, {}, 0).error().display(),
            "frame integrity: derived source is absent");
  // A model observation takes the active root, which the operator observation moved.
  auto m = s.admit_event(ev::Origin::Model, ev::Observation{}, bytes("reply"), {op}, {}, 0);
  ASSERT_TRUE(m);
  // The model observation names the operator event as a parent and, once appended, shares its
  // payload root.
  ASSERT_TRUE(s.append(jr::Observation{*m}));
  EXPECT_EQ(s.events.at(*m).payload.root, s.events.at(op).payload.root);
  // tool output must name the current reply once one exists; none yet, so only origin matters.
  auto t = s.admit_event(ev::Origin::Tool, ev::Observation{}, bytes("out"), {}, {}, 0);
  // The tool output record has an empty name, so the record verifier refuses it on the name,
  // origin or parent check.
  EXPECT_EQ(s.append(jr::ToolOutput{*t, ""}).error().display(),
            "frame integrity: tool output lacks its name, origin, or invocation parent");
}

// A second session in the same directory supplies a real run CID. Writing that CID into the first
// session's checkpoint makes its durable head differ from the head it expects.
TEST(Session, EnsureWriterSeesAMovedHead) {
  os::TempDir d("dorv-session");
  Session s = new_session(&d.path());
  EXPECT_TRUE(s.ensure_writer());
  Session other = new_session(&d.path());
  std::ofstream(*s.checkpoint_path(), std::ios::trunc) << other.run.to_string() << "\n";
  // `ensure_writer` compares the file's head to the session's head. On a mismatch it names both
  // heads in the error and aborts the session.
  auto r = s.ensure_writer();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "run writer conflict: run " + s.run.to_string() + " expected head " +
                                     s.run.to_string() + ", current head " + other.run.to_string() +
                                     "; resume the current locator or create a new run explicitly");
  EXPECT_TRUE(s.aborted);
}

TEST(Session, StartTurnResetsNavigation) {
  Session s = new_session();
  // Non-zero navigation counters are set first, so the test shows that `start_turn` zeroes them.
  s.navigation.calls = 3;
  s.navigation.elapsed = from_millis(1500);
  s.aborted = true;
  s.start_turn();
  EXPECT_EQ(s.navigation.calls, 0u);
  EXPECT_EQ(s.navigation.elapsed, Duration{});
  // Duration addition saturates: adding 1 ms to the largest value leaves it unchanged instead of
  // wrapping.
  EXPECT_EQ(add(Duration{UINT64_MAX, 999'999'999}, from_millis(1)), (Duration{UINT64_MAX, 999'999'999}));
  // The nanosecond part carries into seconds: 999 ms plus 2 ms gives 1 s and 1,000,000 ns.
  EXPECT_EQ(add(from_millis(999), from_millis(2)), (Duration{1, 1'000'000}));
}

}  // namespace
}  // namespace agent_harness::session

namespace agent_harness::session {
namespace {

TEST(RecordIds, EqualTheStoresIdentifiers) {
  Session s = new_session();
  Cid e = observe(s, "identify me");
  // Recomputing the identifier from the stored event node gives back the CID that admission
  // returned.
  EXPECT_EQ(*agent_harness::event_node_cid(s.events.at(e)), e);
  // The first observation's journal node has the run as its only parent, so hashing the node built
  // from that parent set reproduces the head.
  auto again = agent_harness::journal_node_cid(codec::JournalNode{jr::Observation{e}, CidSet{s.run}});
  EXPECT_EQ(*again, s.head);
}

}  // namespace
}  // namespace agent_harness::session

namespace agent_harness::session {
namespace {

// A verifier refusal after a verified node leaves the checkpoint naming that verified node.
TEST(Session, FailedAppendLeavesTheDurableHeadOnAVerifiedNode) {
  os::TempDir d("dorv-session");
  Session s = new_session(&d.path());
  observe(s, "first");
  const Cid verified = s.head;
  auto r = s.append(jr::Run{2, s.config, s.active_root});  // refused by the verifier
  ASSERT_FALSE(r);
  EXPECT_TRUE(s.aborted);
  EXPECT_EQ(slurp(*s.checkpoint_path()), verified.to_string() + "\n");
  // No file whose name starts with `.tmp` may remain in `heads` after the refused append.
  for (auto& e : fs::directory_iterator(d.path() / "heads")) EXPECT_FALSE(e.path().filename().string().starts_with(".tmp"));
}

}  // namespace
}  // namespace agent_harness::session

namespace agent_harness::session {
namespace {

TEST(Session, UnitsAndElisionsAreReDerivedFromTheirSource) {
  Session s = new_session();
  // The source event's stored payload bytes are the material the elision is minted from.
  Cid source = observe(s, "hello, wide world");
  const auto& body = s.events.at(source).payload;
  auto material = s.store.get_source(body.payload);
  ASSERT_TRUE(material);
  // Mints an Elide derivation over offsets 0 and 5 of the source material, tied to the source
  // event's payload root.
  auto minted = ev::mint_derivation(ev::DerivationOp::Elide, *material, 0, 5, body.root);
  ASSERT_TRUE(minted);
  auto unit = store::store_derivation(s.store, minted->derivation());
  ASSERT_TRUE(unit);
  // Appending the Unit record is what admits the unit, and the admission shows up in
  // `packets.admitted_units`.
  ASSERT_TRUE(s.append(jr::Unit{*unit}));
  EXPECT_TRUE(s.packets.admitted_units.contains(*unit));

  // An elision of the source event passes the position check against its unit and source bytes,
  // and an observation record may carry it without moving the active root.
  Cid root_before = s.active_root;
  // The elision lists the source event as both a parent and a source. Its position check runs
  // against the admitted unit and the source bytes.
  auto elision = s.admit_event(ev::Origin::Operator, ev::Elision{*unit}, bytes("elided"), {source}, {source}, 0);
  ASSERT_TRUE(elision) << elision.error().display();
  ASSERT_TRUE(s.append(jr::Observation{*elision}));
  // An observation that carries an elision leaves the active root where it was.
  EXPECT_EQ(s.active_root, root_before);

  // A unit whose op cannot be minted decodes but is refused when re-derived.
  ev::Derivation concise = minted->derivation();
  // Changing only the op keeps the stored derivation decodable, but re-deriving it fails because
  // only elision can be minted.
  concise.op = ev::DerivationOp::Concise;
  auto bad = store::store_derivation(s.store, concise);
  ASSERT_TRUE(bad);
  // `verify_unit_record` re-derives the unit from the store instead of trusting the stored
  // derivation.
  auto r = verify_unit_record(s.store, *bad);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("frame integrity: v0 mints elision only: `Concise`")) << r.error().display();
  // A unit whose elided bytes name other material than its span selects.
  ev::Derivation swapped = minted->derivation();
  // Points the elided field at the raw CID of unrelated bytes, so it no longer names what the span
  // selects.
  swapped.elided = content_codec::raw_cid(content_codec::as_bytes("other"));
  auto moved = store::store_derivation(s.store, swapped);
  EXPECT_EQ(verify_unit_record(s.store, *moved).error().display(), "frame integrity: unit source substitution");
}

}  // namespace
}  // namespace agent_harness::session
