// Journal benchmarks: appends per second on a directory store against the sqlite3 shell
// committing one row per transaction (WAL, synchronous=FULL) on the same disk, with the fsync
// count per append; and restore of a 10,000-node journal against b3sum hashing the same files.
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "agent-harness/src/session/session.hpp"
#include "bench/bench_support.hpp"
#include "bench/journal_restore.hpp"

namespace {

namespace fs = std::filesystem;
using agent_harness::session::Session;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

Session make(const fs::path& dir) {
  auto config = agent_harness::session::default_config();
  auto store = agent_harness::store::FrameStore::open(dir.string(), config.max_record_bytes);
  return std::move(*Session::create(std::move(*store), config));
}

// Appends `n` resume records (the smallest record: one node file and the head).
void append_resumes(Session& s, int n) {
  for (int i = 0; i < n; ++i) {
    auto r = s.append(agent_harness::codec::journal::Resume{s.head, s.config.authority});
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().display().c_str());
      std::exit(1);
    }
  }
}

double sqlite_rows_per_second(const fs::path& dir, int n) {
  const fs::path sql = dir / "rows.sql";
  {
    std::ofstream f(sql);
    f << "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=FULL;\nCREATE TABLE t(x BLOB);\n";
    for (int i = 0; i < n; ++i) f << "BEGIN; INSERT INTO t VALUES(randomblob(64)); COMMIT;\n";
  }
  const double t0 = now();
  const std::string cmd = fmt::format("sqlite3 '{}' < '{}' > /dev/null", (dir / "rows.db").string(), sql.string());
  if (std::system(cmd.c_str()) != 0) return 0;
  return n / (now() - t0);
}

// fsync calls of `n` appends, counted by strace when it is installed; -1 otherwise.
double fsyncs_per_append(const char* self, const fs::path& dir, int n) {
  if (std::system("command -v strace > /dev/null 2>&1") != 0) return -1;
  const fs::path out = dir / "strace.txt";
  const std::string cmd = fmt::format("strace -f -c -e trace=fsync,fdatasync -o '{}' '{}' --append-only {} '{}'",
                                      out.string(), self, n, (dir / "traced").string());
  if (std::system(cmd.c_str()) != 0) return -1;
  std::ifstream f(out);
  std::string line;
  double calls = 0;
  while (std::getline(f, line)) {
    // "% time seconds usecs/call calls errors syscall"
    if (line.find("fsync") == std::string::npos) continue;
    std::istringstream in(line);
    std::string pct, secs, usecs, count;
    in >> pct >> secs >> usecs >> count;
    calls += std::stod(count);
  }
  return calls;
}

void report(const std::string& name, const std::string& unit, double ours, double peer, const std::string& peer_name,
            bool higher = true) {
  bench::Report r;
  r.name = name;
  r.unit = unit;
  r.ours = ours;
  r.higher_is_better = higher;
  r.peer_name = peer_name;
  r.peer = peer;
  bench::print(r);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--append-only") {
    fs::create_directories(argv[3]);
    Session s = make(argv[3]);
    append_resumes(s, std::stoi(argv[2]));
    return 0;
  }
  const fs::path dir = bench::scratch_dir(argc, argv);
  const int n = 300;
  {
    Session s = make(dir / "journal");
    const double t0 = now();
    append_resumes(s, n);
    const double ours = n / (now() - t0);
    report("journal: appends on a directory store", "appends/s", ours, sqlite_rows_per_second(dir, n),
           "sqlite3 shell, one row per transaction, WAL, synchronous=FULL");
  }
  const double base = fsyncs_per_append(argv[0], dir, 0);
  const double with = fsyncs_per_append(argv[0], dir, 50);
  if (base >= 0 && with >= 0)
    std::fprintf(stderr, "journal: %.1f fsync calls per append (strace)\n", (with - base) / 50);

  // Restore of 10,000 nodes, on tmpfs so that building the journal is quick.
  const fs::path shm = fs::path("/dev/shm") / fmt::format("dorv-restore-{}", ::getpid());
  for (int nodes : {10000, 100000}) {
    fs::remove_all(shm);
    fs::create_directories(shm);
    Session s = make(shm);
    append_resumes(s, nodes - 2);
    const auto head = s.head;
    { Session dropped = std::move(s); }
    auto times = bench::time_restore(shm.string(), head);
    if (!times) return 1;
    report(fmt::format("journal: restore of {} nodes", nodes), "s", times->restore_seconds, times->hash_seconds,
           "b3sum --num-threads 1 over the same node files", false);
    if (nodes == 10000 && std::getenv("DORV_BENCH_QUICK")) break;
  }
  fs::remove_all(shm);
  return 0;
}
