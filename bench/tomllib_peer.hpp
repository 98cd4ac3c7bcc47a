// The peer of the TOML-reading benchmarks: Python's tomllib.loads over the file named by
// sys.argv[1], best of five, printing MB/s.
#pragma once

namespace bench {

inline constexpr const char* kTomllibPeer = R"(import sys, time, tomllib
text = open(sys.argv[1], encoding="utf-8").read()
size = len(text.encode())
best = 1e300
for _ in range(5):
    t0 = time.perf_counter(); tomllib.loads(text); best = min(best, time.perf_counter() - t0)
print(size / 1e6 / best)
)";

}  // namespace bench
