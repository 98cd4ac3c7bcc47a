// Durable replacement: a file's new content appears in one step and survives a power loss.
//
// A temporary file beside the target is written and flushed, renamed over the target, and the
// directory is flushed. A reader sees the old content or the new, never a mixture; after the
// directory flush a power loss keeps the new content.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

#include "platform/os/file_system.hpp"

namespace os {

struct ReplaceOptions {
  mode_t mode = 0600;       // of the temporary file
  bool keep_mode = false;   // give the new file the existing target's permission bits
  std::string_view temp_prefix = ".tmp";
  // When set: the temporary file's exact path (beside the target), created exclusively and not
  // locked, in place of a random name drawn with `temp_prefix`.
  std::string temp_path;
};

struct ReplaceError {
  enum class Step { Temporary, Mode, Write, Rename, DirectorySync };
  Step step;
  IoError error;
  std::string temp_path;  // the temporary file (for Temporary: the name last tried)
  // The target already holds the new content; only its durability is in doubt.
  bool committed() const { return step == Step::DirectorySync; }
};

// Replaces `target` by a file holding `bytes`. A temporary file that was created is removed when
// a step before the rename fails.
std::expected<void, ReplaceError> durable_replace(FileSystem& fs, const std::string& target, std::string_view bytes,
                                                  const ReplaceOptions& options = {});

}  // namespace os
