/*
 * Runs sessions against a fault-injecting file system to record what a create, append or restore
 * leaves behind when one file system call fails, and what a store holds after power is cut at a
 * given call. `perform` sets up the operation, calls `arm` just before the step being measured,
 * and then inspects the store without going through the fault file system. It records the
 * canonical store path, whether every lock file can still be locked, and the head file.
 * `call_counts` runs an operation once with no faults to count the calls of each kind made after
 * `arm`. `all_fault_runs` then fails each position of each counted kind, each in a fresh
 * directory. `power_cut_at_every_call` copies the durable state whenever it may have changed, and
 * `run_until_power_loss` replays the same appends with a cut at one chosen call.
 */
#include "agent-harness/src/store/journal_fault_runs.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <array>
#include <filesystem>
#include <functional>
#include <system_error>

#include <fmt/format.h>

#include "agent-harness/src/session/session.hpp"
#include "platform/os/fault_file_system.hpp"
#include "platform/os/read_file.hpp"
#include "platform/os/temp_file.hpp"
#include "platform/text/white_space.hpp"

namespace agent_harness::store::fault_runs {

namespace {

namespace stdfs = std::filesystem;
namespace ev = agent_frame::event;
namespace jr = codec::journal;
using Call = os::FileSystem::Call;
using session::Session;

// Only these kinds are counted by `call_counts`, so `all_fault_runs` never injects a fault into
// any other kind.
constexpr std::array kCalls = {Call::Open, Call::Read,   Call::Write, Call::Sync, Call::Stat,      Call::List, Call::Mkdir,
                               Call::Rename, Call::Link, Call::Unlink, Call::Lock, Call::Canonical, Call::Chmod};

// Admits an operator observation whose material is `text`, then appends its journal record. Either
// failure is returned.
HarnessResult<void> observe(Session& s, std::string_view text) {
  auto e = s.admit_event(ev::Origin::Operator, ev::Observation{}, content_codec::as_bytes(text), {}, {}, 0);
  if (!e) return std::unexpected(e.error());
  return s.append(jr::Observation{*e});
}

// Each file under "locks" must open and take an exclusive non-blocking lock. If the directory
// cannot be listed, the loop does not run and the answer is true.
bool locks_free(const std::string& store) {
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(store + "/locks", ec)) {
    os::UniqueFd fd(::open(e.path().c_str(), O_RDWR | O_CLOEXEC));
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  }  // each test lock goes with its descriptor
  return true;
}

// The run and the trimmed text of the one head file in the store, if there is one.
void read_head_file(const std::string& store, std::optional<std::string>& run, std::optional<std::string>& head) {
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(store + "/heads", ec)) {
    const std::string name = e.path().filename().string();
    if (os::is_temp_name(name, ".tmp")) continue;
    run = name;
    if (auto text = os::read_file(e.path().string())) head = std::string(text::trim(*text));
  }
}

std::string canonical_or_same(const std::string& path) {
  std::error_code ec;
  auto c = stdfs::canonical(path, ec);
  // Falls back to the given path when resolution fails, for example when the store directory was
  // never created.
  return ec ? path : c.string();
}

// Performs `op` in `dir`/store with `fs`; `arm` runs just before the operation's first call.
FaultOutcome perform(Operation op, const std::string& dir, os::FaultFileSystem& fs, const std::function<void()>& arm) {
  const std::string store_dir = dir + "/store";
  const auto config = session::default_config();
  FaultOutcome out{};
  out.op = op;
  auto fail = [&](const HarnessError& e) { out.error = e.display(); };
  switch (op) {
    case Operation::Create: {
      // For Create, the measured step is the whole open and create.
      arm();
      auto store = FrameStore::open(store_dir, config.max_record_bytes, fs);
      if (!store) {
        fail(store.error());
        break;
      }
      auto s = Session::create(std::move(*store), config);
      if (!s) fail(s.error());
      break;
    }
    case Operation::Append: {
      auto store = FrameStore::open(store_dir, config.max_record_bytes, fs);
      auto s = Session::create(std::move(*store), config);
      (void)observe(*s, "first");
      (void)observe(*s, "second");
      auto e = s->admit_event(ev::Origin::Operator, ev::Observation{}, content_codec::as_bytes("third"), {}, {}, 0);
      // The head before the measured append is kept so the outcome can be compared against the
      // head file after a failure.
      out.previous_head = s->head.to_string();
      arm();
      if (auto r = s->append(jr::Observation{*e}); !r) {
        fail(r.error());
        auto again = s->ensure_writer();
        // `aborted` is true only when the session flags itself aborted and `ensure_writer` then
        // refuses with exactly the aborted text.
        out.aborted = s->aborted && !again && again.error().message == session::kAbortedText;
      }
      break;
    }
    case Operation::Restore: {
      std::string head;
      {
        auto store = FrameStore::open(store_dir, config.max_record_bytes, fs);
        auto s = Session::create(std::move(*store), config);
        for (const char* text : {"first", "second", "third"}) (void)observe(*s, text);
        head = s->head.to_string();
      }
      out.previous_head = head;
      arm();
      auto s = Session::restore(store_dir, *content_codec::parse_dag_cbor_cid(head), "local-session", std::nullopt, fs);
      if (!s) fail(s.error());
      break;
    }
  }
  out.store = canonical_or_same(store_dir);
  out.locks_free = locks_free(out.store);
  read_head_file(out.store, out.run, out.head);
  return out;
}

}  // namespace

std::string_view operation_name(Operation op) {
  switch (op) {
    case Operation::Create: return "create";
    case Operation::Append: return "append";
    case Operation::Restore: return "restore";
  }
  // Reached only for a value outside the three listed operations.
  return "?";
}

std::map<Call, std::uint64_t> call_counts(Operation op, Publishing publishing, const std::string& scratch) {
  stdfs::create_directories(scratch);
  os::FaultFileSystem fs(scratch);
  // In Link mode the fault file system refuses no-replace renames; that refusal is the only
  // difference from Rename mode here.
  if (publishing == Publishing::Link) fs.refuse_rename_noreplace();
  std::array<std::uint64_t, kCalls.size()> start{};
  // `arm` snapshots every kind's count, and the counts after `perform` minus the snapshot give the
  // operation's own calls. For example, 3 Opens before `arm` and 5 after give `counts[Open] = 2`.
  // Kinds with no new calls are left out.
  perform(op, scratch, fs, [&] {
    for (std::size_t i = 0; i < kCalls.size(); ++i) start[i] = fs.calls(kCalls[i]);
  });
  std::map<Call, std::uint64_t> counts;
  // The operation's calls only: the checks after it make none through `fs`.
  for (std::size_t i = 0; i < kCalls.size(); ++i)
    if (fs.calls(kCalls[i]) > start[i]) counts[kCalls[i]] = fs.calls(kCalls[i]) - start[i];
  return counts;
}

FaultOutcome run_with_fault(Operation op, Publishing publishing, Call kind, std::uint64_t position,
                            const std::string& dir, int error) {
  stdfs::create_directories(dir);
  os::FaultFileSystem fs(dir);
  if (publishing == Publishing::Link) fs.refuse_rename_noreplace();
  std::size_t first_call = 0;
  FaultOutcome out = perform(op, dir, fs, [&] {
    // The position counts from `arm`: with 3 Opens already made and position 2, the fifth Open
    // overall fails. `first_call` marks where the log of the measured step begins.
    fs.fail(kind, fs.calls(kind) + position, error);
    first_call = fs.log().size();
  });
  out.publishing = publishing;
  out.kind = kind;
  out.position = position;
  std::uint64_t seen = 0;
  // Counts log entries of the failed kind from the marked start to find the path of the call that
  // was failed.
  for (std::size_t i = first_call; i < fs.log().size(); ++i) {
    if (fs.log()[i].first == kind && ++seen == position) {
      out.path_of_call = fs.log()[i].second;
      break;
    }
  }
  return out;
}

std::vector<FaultOutcome> all_fault_runs(const std::string& dir, int error) {
  std::vector<FaultOutcome> out;
  for (Publishing publishing : {Publishing::Rename, Publishing::Link}) {
    const std::string_view mode = publishing == Publishing::Rename ? "rename" : "link";
    for (Operation op : {Operation::Create, Operation::Append, Operation::Restore}) {
      // Counting runs in its own scratch directory for each mode and operation, apart from the
      // fault runs.
      const auto counts = call_counts(op, publishing, fmt::format("{}/count-{}-{}", dir, mode, operation_name(op)));
      for (const auto& [kind, n] : counts) {
        // In Link mode only Link and Unlink faults are run; every other kind is faulted only in
        // Rename mode.
        if (publishing == Publishing::Link && kind != Call::Link && kind != Call::Unlink) continue;
        // One run for each position from 1 to n, each in a directory named by mode, operation,
        // call kind and position.
        for (std::uint64_t p = 1; p <= n; ++p)
          out.push_back(run_with_fault(
              op, publishing, kind, p,
              fmt::format("{}/{}-{}-{}-{}", dir, mode, operation_name(op), os::call_name(kind), p), error));
      }
    }
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> head_file(const std::string& dir) {
  std::optional<std::string> run, head;
  read_head_file(dir, run, head);
  // Gives nullopt when there is no head file or its text could not be read.
  if (!run || !head) return std::nullopt;
  return std::pair(*run, *head);
}

PowerRun power_cut_at_every_call(const std::string& dir, std::uint64_t appends) {
  const std::string live = dir + "/live";
  stdfs::create_directories(live);
  os::FaultFileSystem fs(live);
  PowerRun out;
  bool state_may_change = true;  // before the first call, and after each fsync
  // The hook runs before every call. It copies the durable state when that may have changed, then
  // records the call number, its kind, the index of the latest copy and how many heads exist. For
  // example, with calls Open, Write, Sync and Rename, copy 0 is taken before Open; Open, Write and
  // Sync all point to copy 0, and Rename gets a fresh copy 1.
  fs.before_each_call([&](std::uint64_t call, Call kind) {
    // After a failed copy the hook records nothing more.
    if (out.failure) return;
    if (state_may_change) {
      const std::string copy = fmt::format("{}/state-{}", dir, out.states.size());
      if (auto r = fs.copy_durable_state(copy); !r) out.failure = "copy: " + r.error().text();
      // The path is recorded even when the copy failed; `failure` says so.
      out.states.push_back(copy);
    }
    out.cuts.push_back(PowerCut{call, kind, out.states.size() - 1, out.heads.size()});
    state_may_change = kind == Call::Sync;
  });
  const auto config = session::default_config();
  auto store = FrameStore::open(live, config.max_record_bytes, fs);
  if (!store) {
    out.failure = store.error().display();
    return out;
  }
  auto s = Session::create(std::move(*store), config);
  if (!s) {
    out.failure = s.error().display();
    return out;
  }
  // The first head is the one creation made. A cut's head count is the number of heads that
  // existed before that call.
  out.heads.push_back(s->head.to_string());
  for (std::uint64_t i = 0; i < appends; ++i) {
    if (auto r = observe(*s, fmt::format("prompt {}", i)); !r) {
      out.failure = r.error().display();
      return out;
    }
    out.heads.push_back(s->head.to_string());
  }
  // And after the last call.
  const std::string copy = fmt::format("{}/state-{}", dir, out.states.size());
  if (auto r = fs.copy_durable_state(copy); !r) out.failure = "copy: " + r.error().text();
  out.states.push_back(copy);
  // A final cut, numbered one past the last call, points at the copy taken after everything and at
  // every head.
  out.cuts.push_back(PowerCut{fs.calls() + 1, Call::Open, out.states.size() - 1, out.heads.size()});
  return out;
}

PowerOutcome run_until_power_loss(const std::string& dir, std::uint64_t appends, std::uint64_t cut_at) {
  os::FaultFileSystem fs(dir);
  // A zero `cut_at` sets no cut, so the run goes to completion before the simulated power loss.
  if (cut_at != 0) fs.cut_power_at(cut_at);
  PowerOutcome out{};
  out.cut_at = cut_at;
  {
    const auto config = session::default_config();
    auto store = FrameStore::open(dir, config.max_record_bytes, fs);
    if (store) {
      auto s = Session::create(std::move(*store), config);
      if (s) {
        out.created = true;
        out.heads.push_back(s->head.to_string());
        for (std::uint64_t i = 0; i < appends; ++i) {
          // Appending stops at the first failure, so `heads` holds only heads reached by completed
          // appends.
          if (!observe(*s, fmt::format("prompt {}", i))) break;
          out.heads.push_back(s->head.to_string());
        }
      }
    }
  }  // the session goes, as with its process
  // The call total is read before the power loss is applied.
  out.total_calls = fs.calls();
  if (auto r = fs.power_loss(); !r) {
    out.failure = "power loss: " + r.error().text();
    return out;
  }
  // The head is read from what survived the power loss, to compare with `heads`.
  read_head_file(canonical_or_same(dir), out.run, out.durable_head);
  return out;
}

}  // namespace agent_harness::store::fault_runs
