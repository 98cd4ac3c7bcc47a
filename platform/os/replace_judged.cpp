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

}  // namespace

std::expected<JudgedReplace, IoError> replace_judged_at(FileSystem& fs, int dir, const std::string& temp,
                                                        const std::string& name, FileIdentity fresh,
                                                        FileIdentity judged) {
  auto discard = [&] { (void)fs.unlink_at(dir, temp); };
  if (auto r = fs.exchange_at(dir, temp, name); !r) {
    discard();
    if (r.error().code == ENOENT) return JudgedReplace::NameMoved;
    if (r.error().code == EINVAL || r.error().code == ENOSYS) return JudgedReplace::Unsupported;
    return std::unexpected(r.error());
  }
  auto displaced = identity_at(fs, dir, temp);
  if (!displaced) return std::unexpected(displaced.error());
  if (*displaced == judged) {
    discard();
    return JudgedReplace::Replaced;
  }
  if (auto r = fs.exchange_at(dir, temp, name); !r) return std::unexpected(r.error());
  // What came back is the new file, unless the name changed again in between: then it may be the
  // judged file (whose migration the name held), and anything else is left where it is.
  if (auto back = identity_at(fs, dir, temp); back && (*back == fresh || *back == judged)) discard();
  return JudgedReplace::NameMoved;
}

}  // namespace os
