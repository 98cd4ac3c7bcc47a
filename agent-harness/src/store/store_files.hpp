// Files of a harness store: bounded reads, write-once files and durable replacement.
//
// Guarantees: a final name only ever appears by an atomic rename (or link) of a complete, flushed
// temporary file, so readers never see a partial file; write-once names are never replaced; every
// descriptor is close-on-exec; reads never take more than the limit plus one byte.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "agent-harness/src/harness_error.hpp"

namespace agent_harness::store {

// An operating-system failure: its error number (0 for the store's own failures) and display text.
struct IoError {
  int code = 0;
  std::string text;
  bool not_found() const;
};

// The file at `path` (symbolic links followed), which must be a regular file of at most `limit`
// bytes ("record is not a regular file", "record bytes exceed limit {}").
std::expected<std::string, IoError> read_limited(const std::string& path, std::uint64_t limit);

// Writes `bytes` under `target` once: an existing file with equal bytes is accepted untouched,
// one with other bytes refused. Failures are Storage "{target}: {cause}".
HarnessResult<void> write_once(const std::string& target, std::string_view bytes, std::uint64_t limit);

// Replaces `target` by a file holding `bytes`: a temporary sibling is written, flushed and renamed
// over it, and the directory is flushed before and after. Failures are Storage with the cause.
HarnessResult<void> durable_replace(const std::string& dir, const std::string& target, std::string_view bytes);

// Creates `dir` and its missing parents (mode 0777 before the umask).
std::expected<void, IoError> create_dir_all(const std::string& dir);

// ".tmp" followed by six characters drawn uniformly from A-Z, a-z and 0-9.
std::string temp_name();

}  // namespace agent_harness::store
