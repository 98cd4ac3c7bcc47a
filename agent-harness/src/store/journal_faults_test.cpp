// The journal under a failing file system: every call that creating a run, one append or one
// restore makes, failed in turn (EIO), with the exact error the caller sees, the session's state,
// the run locks and the head file left behind; and a power loss at every call of a 50-append run.
#include "agent-harness/src/store/journal_fault_runs.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "agent-harness/src/session/node_decoding.hpp"
#include "agent-harness/src/session/session.hpp"
#include "platform/os/fault_file_system.hpp"
#include "platform/os/temp_dir.hpp"

namespace agent_harness::store::fault_runs {
namespace {

using Call = os::FileSystem::Call;
using Op = Operation;

// What the head file names after the operation failed.
enum class Head {
  None,      // no head file
  Run,       // the run node (creation)
  Previous,  // the head before the operation
  New,       // the node the operation appended (its parent is the previous head)
};

// Placeholders: {store} the store directory, {raw} a material identifier, {rec} a record
// identifier, {tmp} a temporary name, {io} the injected error's text. "" means the operation
// succeeded: the failing call is one whose failure the store tolerates.
struct Row {
  Op op;
  Call call;
  std::uint64_t first, last;  // positions among the operation's calls of this kind
  const char* error;
  Head head;
};

constexpr const char* kPlain = "frame storage: {io}";
constexpr const char* kMaterial = "frame storage: {store}/{raw}: {io}";
constexpr const char* kInsert = "frame storage: Insert: {store}/{rec}.cbor: {io}";
constexpr const char* kGet = "frame storage: Get: {io}";
constexpr const char* kHeadTemp = "frame storage: {io} at path \"{store}/heads/{tmp}\"";
constexpr const char* kLockRun = "frame storage: cannot lock run {rec}: {io}";
constexpr const char* kOk = "";

// Creation: opening the store (a new directory, flushed into its parent), the run root's
// material, the root event and the run node (each: temporary file, write, fsync, publish, store
// flush), the run's lock (locks directory made and flushed into the store), the first head
// (heads directory made and flushed, flushed again, temporary file, write, fsync, rename, flush).
// Append: writer check (head file read), the node (write-once), the verifier's reads of the
// observation's event and material, head commit (writer check, heads flush, temporary file,
// write, fsync, rename, flush). Restore: store opening, the chain walk (4 nodes), the run root
// and its material, the lock and the writer check, the reclaim of temporary files, the replay of
// three observations, the resume append.
const Row kTable[] = {
    {Op::Create, Call::Open, 1, 1, kPlain, Head::None},  // flush of the store's new directory into its parent
    {Op::Create, Call::Open, 2, 3, kMaterial, Head::None},
    {Op::Create, Call::Open, 4, 7, kInsert, Head::None},
    {Op::Create, Call::Open, 8, 9, kPlain, Head::None},    // store flush after "locks"; the lock file
    {Op::Create, Call::Open, 10, 11, kPlain, Head::None},  // store flush after "heads"; heads flush
    {Op::Create, Call::Open, 12, 12, kHeadTemp, Head::None},
    {Op::Create, Call::Open, 13, 13, kPlain, Head::Run},  // heads flush after the rename
    {Op::Create, Call::Write, 1, 1, kMaterial, Head::None},
    {Op::Create, Call::Write, 2, 3, kInsert, Head::None},
    {Op::Create, Call::Write, 4, 4, kPlain, Head::None},
    {Op::Create, Call::Sync, 1, 1, kPlain, Head::None},
    {Op::Create, Call::Sync, 2, 3, kMaterial, Head::None},
    {Op::Create, Call::Sync, 4, 7, kInsert, Head::None},
    {Op::Create, Call::Sync, 8, 11, kPlain, Head::None},
    {Op::Create, Call::Sync, 12, 12, kPlain, Head::Run},
    {Op::Create, Call::Stat, 1, 3, kOk, Head::Run},  // directory probes; the material's existence probe
    {Op::Create, Call::Stat, 4, 5, kMaterial, Head::None},  // the temporary file's identity check
    {Op::Create, Call::Stat, 6, 6, kOk, Head::Run},
    {Op::Create, Call::Stat, 7, 8, kInsert, Head::None},
    {Op::Create, Call::Stat, 9, 9, kOk, Head::Run},
    {Op::Create, Call::Stat, 10, 11, kInsert, Head::None},
    {Op::Create, Call::Stat, 12, 13, kOk, Head::Run},
    {Op::Create, Call::Stat, 14, 15, kPlain, Head::None},  // the head file, by the lock and by the commit
    {Op::Create, Call::Stat, 16, 17, kOk, Head::Run},
    {Op::Create, Call::Stat, 18, 19, kHeadTemp, Head::None},
    {Op::Create, Call::List, 1, 2, kOk, Head::Run},  // reclaiming temporary files
    {Op::Create, Call::Mkdir, 1, 3, kPlain, Head::None},
    {Op::Create, Call::Rename, 1, 1, kMaterial, Head::None},
    {Op::Create, Call::Rename, 2, 3, kInsert, Head::None},
    {Op::Create, Call::Rename, 4, 4, kPlain, Head::None},
    {Op::Create, Call::Lock, 1, 1, kMaterial, Head::None},
    {Op::Create, Call::Lock, 2, 3, kInsert, Head::None},
    {Op::Create, Call::Lock, 4, 4, kLockRun, Head::None},
    {Op::Create, Call::Lock, 5, 5, kHeadTemp, Head::None},
    {Op::Create, Call::Canonical, 1, 1, kPlain, Head::None},
    {Op::Create, Call::Link, 1, 1, kMaterial, Head::None},
    {Op::Create, Call::Link, 2, 3, kInsert, Head::None},
    {Op::Create, Call::Unlink, 1, 3, kOk, Head::Run},  // the temporary name after the link

    {Op::Append, Call::Open, 1, 1, kPlain, Head::Previous},
    {Op::Append, Call::Open, 2, 3, kInsert, Head::Previous},
    {Op::Append, Call::Open, 4, 5, kGet, Head::Previous},
    {Op::Append, Call::Open, 6, 9, kPlain, Head::Previous},
    {Op::Append, Call::Open, 10, 10, kHeadTemp, Head::Previous},
    {Op::Append, Call::Open, 11, 11, kPlain, Head::New},
    {Op::Append, Call::Read, 1, 2, kPlain, Head::Previous},
    {Op::Append, Call::Read, 3, 6, kGet, Head::Previous},
    {Op::Append, Call::Read, 7, 12, kPlain, Head::Previous},
    {Op::Append, Call::Write, 1, 1, kInsert, Head::Previous},
    {Op::Append, Call::Write, 2, 2, kPlain, Head::Previous},
    {Op::Append, Call::Sync, 1, 2, kInsert, Head::Previous},
    {Op::Append, Call::Sync, 3, 4, kPlain, Head::Previous},
    {Op::Append, Call::Sync, 5, 5, kPlain, Head::New},
    {Op::Append, Call::Stat, 1, 2, kPlain, Head::Previous},
    {Op::Append, Call::Stat, 3, 3, kOk, Head::New},
    {Op::Append, Call::Stat, 4, 5, kInsert, Head::Previous},
    {Op::Append, Call::Stat, 6, 9, kGet, Head::Previous},
    {Op::Append, Call::Stat, 10, 15, kPlain, Head::Previous},
    {Op::Append, Call::Stat, 16, 16, kOk, Head::New},
    {Op::Append, Call::Stat, 17, 18, kHeadTemp, Head::Previous},
    {Op::Append, Call::Rename, 1, 1, kInsert, Head::Previous},
    {Op::Append, Call::Rename, 2, 2, kPlain, Head::Previous},
    {Op::Append, Call::Lock, 1, 1, kInsert, Head::Previous},
    {Op::Append, Call::Lock, 2, 2, kHeadTemp, Head::Previous},
    {Op::Append, Call::Link, 1, 1, kInsert, Head::Previous},
    {Op::Append, Call::Unlink, 1, 1, kOk, Head::New},

    {Op::Restore, Call::Open, 1, 5, kGet, Head::Previous},
    {Op::Restore, Call::Open, 6, 8, kPlain, Head::Previous},  // run root material; lock file; head file
    {Op::Restore, Call::Open, 9, 10, kGet, Head::Previous},
    {Op::Restore, Call::Open, 11, 12, kPlain, Head::Previous},
    {Op::Restore, Call::Open, 13, 14, kGet, Head::Previous},
    {Op::Restore, Call::Open, 15, 16, kPlain, Head::Previous},
    {Op::Restore, Call::Open, 17, 18, kGet, Head::Previous},
    {Op::Restore, Call::Open, 19, 21, kPlain, Head::Previous},
    {Op::Restore, Call::Open, 22, 23, kInsert, Head::Previous},
    {Op::Restore, Call::Open, 24, 25, kPlain, Head::Previous},
    {Op::Restore, Call::Open, 26, 26, kHeadTemp, Head::Previous},
    {Op::Restore, Call::Open, 27, 27, kPlain, Head::New},
    {Op::Restore, Call::Read, 1, 10, kGet, Head::Previous},
    {Op::Restore, Call::Read, 11, 14, kPlain, Head::Previous},
    {Op::Restore, Call::Read, 15, 18, kGet, Head::Previous},
    {Op::Restore, Call::Read, 19, 22, kPlain, Head::Previous},
    {Op::Restore, Call::Read, 23, 26, kGet, Head::Previous},
    {Op::Restore, Call::Read, 27, 30, kPlain, Head::Previous},
    {Op::Restore, Call::Read, 31, 34, kGet, Head::Previous},
    {Op::Restore, Call::Read, 35, 42, kPlain, Head::Previous},
    {Op::Restore, Call::Write, 1, 1, kInsert, Head::Previous},
    {Op::Restore, Call::Write, 2, 2, kPlain, Head::Previous},
    {Op::Restore, Call::Sync, 1, 2, kInsert, Head::Previous},
    {Op::Restore, Call::Sync, 3, 4, kPlain, Head::Previous},
    {Op::Restore, Call::Sync, 5, 5, kPlain, Head::New},
    {Op::Restore, Call::Stat, 1, 1, kOk, Head::New},
    {Op::Restore, Call::Stat, 2, 11, kGet, Head::Previous},
    {Op::Restore, Call::Stat, 12, 13, kPlain, Head::Previous},
    {Op::Restore, Call::Stat, 14, 14, kOk, Head::New},
    {Op::Restore, Call::Stat, 15, 16, kPlain, Head::Previous},
    {Op::Restore, Call::Stat, 17, 20, kGet, Head::Previous},
    {Op::Restore, Call::Stat, 21, 24, kPlain, Head::Previous},
    {Op::Restore, Call::Stat, 25, 28, kGet, Head::Previous},
    {Op::Restore, Call::Stat, 29, 32, kPlain, Head::Previous},
    {Op::Restore, Call::Stat, 33, 36, kGet, Head::Previous},
    {Op::Restore, Call::Stat, 37, 42, kPlain, Head::Previous},
    {Op::Restore, Call::Stat, 43, 43, kOk, Head::New},
    {Op::Restore, Call::Stat, 44, 45, kInsert, Head::Previous},
    {Op::Restore, Call::Stat, 46, 47, kPlain, Head::Previous},
    {Op::Restore, Call::Stat, 48, 48, kOk, Head::New},
    {Op::Restore, Call::Stat, 49, 50, kHeadTemp, Head::Previous},
    {Op::Restore, Call::List, 1, 2, kOk, Head::New},
    {Op::Restore, Call::Rename, 1, 1, kInsert, Head::Previous},
    {Op::Restore, Call::Rename, 2, 2, kPlain, Head::Previous},
    {Op::Restore, Call::Lock, 1, 1, kLockRun, Head::Previous},
    {Op::Restore, Call::Lock, 2, 2, kInsert, Head::Previous},
    {Op::Restore, Call::Lock, 3, 3, kHeadTemp, Head::Previous},
    {Op::Restore, Call::Canonical, 1, 1, kPlain, Head::Previous},
    {Op::Restore, Call::Link, 1, 1, kInsert, Head::Previous},
    {Op::Restore, Call::Unlink, 1, 1, kOk, Head::New},
};

const Row* row_for(const FaultOutcome& o) {
  for (const Row& r : kTable)
    if (r.op == o.op && r.call == o.kind && r.first <= o.position && o.position <= r.last) return &r;
  return nullptr;
}

std::string escape(std::string_view s) {
  static const std::string special = R"(\^$.|?*+()[]{})";
  std::string out;
  for (char c : s) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// The pattern as a regular expression over the exact text.
std::regex expected_text(std::string_view pattern, const std::string& store, int error) {
  static const std::pair<std::string_view, std::string> fixed[] = {
      {"{raw}", "bafkr4i[a-z2-7]{52}"},
      {"{rec}", "bafyr4i[a-z2-7]{52}"},
      {"{tmp}", R"(\.tmp[A-Za-z0-9]{6})"},
  };
  std::string out;
  while (!pattern.empty()) {
    std::size_t open = pattern.find('{');
    out += escape(pattern.substr(0, open));
    if (open == std::string_view::npos) break;
    pattern.remove_prefix(open);
    bool matched = false;
    for (const auto& [name, regex] : fixed) {
      if (pattern.starts_with(name)) {
        out += regex;
        pattern.remove_prefix(name.size());
        matched = true;
      }
    }
    if (pattern.starts_with("{store}")) {
      out += escape(store);
      pattern.remove_prefix(7);
    } else if (pattern.starts_with("{io}")) {
      out += escape(os::IoError::from_errno(error).text());
      pattern.remove_prefix(4);
    } else if (!matched) {
      ADD_FAILURE() << "unknown placeholder in " << pattern;
      break;
    }
  }
  return std::regex(out);
}

std::string describe(const FaultOutcome& o) {
  return fmt::format("{} {} #{} ({})", operation_name(o.op), os::call_name(o.kind), o.position, o.path_of_call);
}

// The parent of the journal node `id` in `store`.
std::optional<std::string> parent_of(const std::string& store, const std::string& id) {
  auto fs = FrameStore::open(store, 1 << 20);
  auto cid = content_codec::parse_dag_cbor_cid(id);
  if (!fs || !cid) return std::nullopt;
  auto bytes = fs->load_record_verified(*cid);
  if (!bytes) return std::nullopt;
  auto node = session::decode_journal_record(*bytes);
  if (!node || node->parents.size() != 1) return std::nullopt;
  return node->parents.begin()->to_string();
}

TEST(JournalFaults, EveryFailingCallTable) {
  os::TempDir d("dorv-faults", os::TempDir::memory_base());
  const auto outcomes = all_fault_runs(d.path().string(), EIO);
  std::set<const Row*> used;
  for (const FaultOutcome& o : outcomes) {
    SCOPED_TRACE(describe(o));
    const Row* row = row_for(o);
    ASSERT_NE(row, nullptr) << "no row for this call";
    used.insert(row);
    if (*row->error == '\0') {
      EXPECT_FALSE(o.error) << *o.error;
    } else {
      ASSERT_TRUE(o.error);
      EXPECT_TRUE(std::regex_match(*o.error, expected_text(row->error, o.store, EIO))) << *o.error;
      if (o.op == Op::Append) EXPECT_TRUE(o.aborted);
    }
    // No failure leaves a run locked once its session is gone.
    EXPECT_TRUE(o.locks_free);
    switch (row->head) {
      case Head::None: EXPECT_FALSE(o.head); break;
      case Head::Run: EXPECT_TRUE(o.head && o.head == o.run); break;
      case Head::Previous: EXPECT_EQ(o.head, o.previous_head); break;
      case Head::New:
        ASSERT_TRUE(o.head);
        EXPECT_NE(*o.head, o.previous_head);
        EXPECT_EQ(parent_of(o.store, *o.head), o.previous_head);
        break;
    }
    // Whatever the head file names, the run restores from it (through a double that fails
    // nothing and does not wait for the disk).
    if (o.head) {
      auto head = content_codec::parse_dag_cbor_cid(*o.head);
      ASSERT_TRUE(head);
      os::FaultFileSystem quiet(o.store);
      auto restored = session::Session::restore(o.store, *head, "local-session", std::nullopt, quiet);
      ASSERT_TRUE(restored) << restored.error().display();
      EXPECT_EQ(restored->run.to_string(), *o.run);
    }
  }
  EXPECT_EQ(used.size(), std::size(kTable)) << "rows that no call reached";
}

// What a restore from the head file of a store finds: the head, and the restored session's
// node count (0 when there is no head file).
struct Restored {
  std::optional<std::string> head;
  std::uint64_t nodes = 0;
};

Restored restore_head_file(const std::string& dir) {
  Restored out;
  auto file = head_file(dir);
  if (!file) return out;
  out.head = file->second;
  auto head = content_codec::parse_dag_cbor_cid(file->second);
  EXPECT_TRUE(head) << file->second;
  if (!head) return out;
  os::FaultFileSystem quiet(dir);
  auto restored = session::Session::restore(dir, *head, "local-session", std::nullopt, quiet);
  EXPECT_TRUE(restored) << dir << ": " << restored.error().display();
  if (restored) out.nodes = restored->node_count;
  return out;
}

// A power loss before each call of a run with 50 appends: the head file names exactly the last
// head that the creation or an append returned (none before the creation returned), and the run
// restores from it with all of that head's appends.
TEST(JournalFaults, PowerLossAtEveryCall) {
  constexpr std::uint64_t kAppends = 50;
  os::TempDir d("dorv-power", os::TempDir::memory_base());
  const PowerRun run = power_cut_at_every_call(d.path().string(), kAppends);
  ASSERT_FALSE(run.failure) << *run.failure;
  ASSERT_EQ(run.heads.size(), kAppends + 1);
  std::vector<Restored> states;
  for (const std::string& dir : run.states) states.push_back(restore_head_file(dir));
  std::set<std::size_t> reached;
  for (const PowerCut& cut : run.cuts) {
    SCOPED_TRACE(fmt::format("power off before call {} ({})", cut.call, os::call_name(cut.kind)));
    const Restored& r = states.at(cut.state);
    if (cut.heads_returned == 0) {
      EXPECT_FALSE(r.head) << "a run whose creation did not return has a head";
      continue;
    }
    ASSERT_EQ(r.head, run.heads[cut.heads_returned - 1]);
    EXPECT_EQ(r.nodes, cut.heads_returned + 1);  // the run node, every append, the resume record
    reached.insert(cut.heads_returned);
  }
  EXPECT_EQ(reached.size(), kAppends + 1);  // every head was the durable one at some call
}

// The copies above against real power losses: the power cut before each call of the creation
// and of the first two appends, the files reverted in place, the run restored.
TEST(JournalFaults, PowerLossInPlaceAgreesWithTheCopies) {
  os::TempDir d("dorv-power", os::TempDir::memory_base());
  const PowerRun copies = power_cut_at_every_call((d.path() / "copies").string(), 2);
  ASSERT_FALSE(copies.failure);
  for (const PowerCut& cut : copies.cuts) {
    SCOPED_TRACE(fmt::format("power off before call {}", cut.call));
    const std::string dir = (d.path() / fmt::format("cut-{}", cut.call)).string();
    std::filesystem::create_directories(dir);
    const PowerOutcome o = run_until_power_loss(dir, 2, cut.call);
    ASSERT_FALSE(o.failure) << *o.failure;
    EXPECT_EQ(o.heads.size(), cut.heads_returned);
    const Restored in_place = restore_head_file(dir);
    if (cut.heads_returned == 0) {
      EXPECT_FALSE(in_place.head);
    } else {
      EXPECT_EQ(in_place.head, o.heads[cut.heads_returned - 1]);
      EXPECT_EQ(in_place.nodes, cut.heads_returned + 1);
    }
  }
}

}  // namespace
}  // namespace agent_harness::store::fault_runs
