// The measurement of the journal-restore benchmarks: Session::restore of a stored journal, timed,
// and its peer, b3sum hashing the same node files on one thread, timed in the same run.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "agent-harness/src/session/session.hpp"

namespace bench {

struct RestoreTimes {
  double restore_seconds = 0;
  double hash_seconds = 0;
};

// Restores the journal stored in `directory` whose head is `head`, then hashes its node files.
// Nothing when either fails (the restore's error is printed on stderr).
inline std::optional<RestoreTimes> time_restore(const std::string& directory, const content_codec::Cid& head) {
  auto now = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
  const double t0 = now();
  auto restored = agent_harness::session::Session::restore(directory, head, "local-session", std::nullopt);
  const double restore_seconds = now() - t0;
  if (!restored) {
    std::fprintf(stderr, "%s\n", restored.error().display().c_str());
    return std::nullopt;
  }
  const std::string hash =
      fmt::format("find '{}' -maxdepth 1 -name '*.cbor' -print0 | xargs -0 b3sum --num-threads 1 > /dev/null", directory);
  const double h0 = now();
  if (std::system(hash.c_str()) != 0) return std::nullopt;
  return RestoreTimes{restore_seconds, now() - h0};
}

}  // namespace bench
