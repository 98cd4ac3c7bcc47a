/*
 * Replaces a file's content through a temporary file in the target's directory: create it, give it
 * the target's permission bits when asked, write and flush it, rename it over the target, then
 * flush the directory. Every failure returns the step it happened in, together with the temporary
 * path.
 */
#include "platform/os/durable_replace.hpp"

#include <filesystem>

#include "platform/os/directories.hpp"
#include "platform/os/temp_file.hpp"

namespace os {

std::expected<void, ReplaceError> durable_replace(FileSystem& fs, const std::string& target, std::string_view bytes,
                                                  const ReplaceOptions& options) {
  using Step = ReplaceError::Step;
  std::string dir = std::filesystem::path(target).parent_path().string();
  // A bare file name has no parent path, so "." makes the temporary file and the directory flush
  // use the current directory.
  if (dir.empty()) dir = ".";
  TempFile tmp(fs);
  auto fail = [&](Step step, IoError e) { return std::unexpected(ReplaceError{step, std::move(e), tmp.path()}); };
  auto created = options.temp_path.empty() ? tmp.create(dir, options.mode, options.temp_prefix)
                                           : tmp.create_at(options.temp_path, options.mode);
  if (!created) return fail(Step::Temporary, created.error());
  if (options.keep_mode) {
    // A target that cannot be stat'ed, such as a missing one, is skipped and the temporary file
    // keeps `mode`.
    if (auto st = fs.stat(target)) {
      if (auto r = fs.chmod(tmp.fd(), st->st_mode & 07777); !r) return fail(Step::Mode, r.error());
    }
  }
  if (auto r = tmp.write_and_sync(bytes); !r) return fail(Step::Write, r.error());
  if (auto r = fs.rename(tmp.path(), target); !r) return fail(Step::Rename, r.error());
  tmp.keep();
  if (auto r = sync_dir(fs, dir); !r) return fail(Step::DirectorySync, r.error());
  return {};
}

}  // namespace os
