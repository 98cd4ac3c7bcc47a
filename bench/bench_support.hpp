// Shared helpers of the benchmark executables: the scratch directory run.py hands over, timing,
// and the one-line JSON report each benchmark prints (format: bench/run.py).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The directory given as --tmpdir DIR (run.py creates and removes it); "." when absent.
std::string scratch_dir(int argc, char** argv);

// Best wall time in seconds of `runs` calls of f.
template <class F>
double best_seconds(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

// Best processor time (user and system, of the whole process) in seconds of `runs` calls of f.
// On a shared, busy machine it counts the work done rather than the time spent waiting for a
// processor, so figures taken at different moments stay comparable.
double process_seconds();
template <class F>
double best_cpu_seconds(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double t0 = process_seconds();
    f();
    const double s = process_seconds() - t0;
    if (s < best) best = s;
  }
  return best;
}

struct Report {
  std::string name;
  std::string unit;
  double ours = 0;
  bool higher_is_better = true;
  std::string peer_name;
  // Exactly one way to measure the peer: a figure the benchmark measured itself (peer >= 0), a
  // command timed by run.py (figure = work / 1e6 / best seconds), or a Python program that prints
  // the figure.
  double peer = -1;
  std::vector<std::string> peer_argv;
  double work = 0;
  std::string peer_python;
  std::vector<std::string> peer_args;  // sys.argv[1:] of the Python program
};

// Prints the report as one JSON line on stdout.
void print(const Report& r);

}  // namespace bench
