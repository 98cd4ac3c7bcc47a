/*
 * Implements the out-of-line helpers the benchmarks share: a processor-time clock, the --tmpdir
 * lookup, and the report writer. The writer always emits name, unit, ours, higher_is_better and
 * peer_name, and adds the keys of whichever peer method the Report fills.
 */
#include "bench/bench_support.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/json/json.hpp"

namespace bench {

double process_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  // Adds whole seconds and nanoseconds, so 2 s and 500,000,000 ns give 2.5.
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string scratch_dir(int argc, char** argv) {
  // Stops one short of argc so that argv[i + 1] exists; a trailing --tmpdir with no value falls
  // through to ".".
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--tmpdir") == 0) return argv[i + 1];
  return ".";
}

void print(const Report& r) {
  json::Object o;
  o["name"] = json::Value(r.name);
  o["unit"] = json::Value(r.unit);
  o["ours"] = json::Value(r.ours);
  o["higher_is_better"] = json::Value(r.higher_is_better);
  o["peer_name"] = json::Value(r.peer_name);
  // A negative peer means there is no self-measured figure, so the key is left out.
  if (r.peer >= 0) o["peer"] = json::Value(r.peer);
  if (!r.peer_argv.empty()) {
    json::Array argv;
    for (const auto& a : r.peer_argv) argv.emplace_back(a);
    o["peer_argv"] = json::Value(std::move(argv));
    o["work"] = json::Value(r.work);
  }
  if (!r.peer_python.empty()) {
    o["peer_python"] = json::Value(r.peer_python);
    json::Array args;
    for (const auto& a : r.peer_args) args.emplace_back(a);
    o["peer_args"] = json::Value(std::move(args));
  }
  const std::string line = json::write(json::Value(std::move(o)));
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace bench
