// Test helper: the processor time a piece of work takes, for tests that compare the cost of two
// input sizes. Unlike the wall clock it does not grow when other processes load the machine, and
// the least of a few runs drops what a preempted or cold run adds.
#pragma once

#include <algorithm>
#include <ctime>
#include <limits>

namespace dorv_core::testing {

// The least processor time of this process, in seconds, over `runs` calls of `work`.
template <class Work>
double least_cpu_seconds(Work&& work, int runs = 3) {
  double least = std::numeric_limits<double>::infinity();
  for (int i = 0; i < runs; ++i) {
    std::clock_t start = std::clock();
    work();
    least = std::min(least, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  return least;
}

}  // namespace dorv_core::testing
