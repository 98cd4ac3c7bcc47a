#include "platform/os/replace_judged.hpp"

#include <fcntl.h>

#include <cerrno>

namespace os {

namespace {

IoResult<FileIdentity> identity_at(FileSystem& fs, int dir, const std::string& name) {
  auto st = fs.stat_at(dir, name, AT_SYMLINK_NOFOLLOW);
  if (!st) return std::unexpected(st.error());
  return FileIdentity::of(*st);
}

// Removes `temp` only while it names the file `ours`: whatever another process's rename left
// under the name instead stays there.
void discard_if(FileSystem& fs, int dir, const std::string& temp, FileIdentity ours) {
  if (auto now = identity_at(fs, dir, temp); now && *now == ours) (void)fs.unlink_at(dir, temp);
}

}  // namespace

std::expected<JudgedReplace, IoError> replace_judged_at(FileSystem& fs, int dir, const std::string& temp,
                                                        const std::string& name, FileIdentity fresh,
                                                        FileIdentity judged) {
  if (auto r = fs.exchange_at(dir, temp, name); !r) {
    discard_if(fs, dir, temp, fresh);
    if (r.error().code == ENOENT) return JudgedReplace::NameMoved;
    if (r.error().code == EINVAL || r.error().code == ENOSYS) return JudgedReplace::Unsupported;
    return std::unexpected(r.error());
  }
  auto displaced = identity_at(fs, dir, temp);
  if (!displaced) return std::unexpected(displaced.error());
  if (*displaced == judged) {
    (void)fs.unlink_at(dir, temp);
    return JudgedReplace::Replaced;
  }
  if (auto r = fs.exchange_at(dir, temp, name); !r) return std::unexpected(r.error());
  // What came back is the new file, unless the name changed again in between: then it is whatever
  // the name held by then (the judged file itself, when a process renamed it back), which is left
  // under the temporary name.
  discard_if(fs, dir, temp, fresh);
  return JudgedReplace::NameMoved;
}

}  // namespace os
