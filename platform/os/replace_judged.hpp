// Replacing a file only while its name still names the file a caller judged.
//
// The new file, complete and flushed under a temporary name beside the target, is exchanged with
// the name in one step (renameat2 with RENAME_EXCHANGE), so the name never goes without a file.
// The file the exchange displaced, now under the temporary name, is then compared with the judged
// one by device and inode. When it is the judged file, the replacement was made while the name
// named it, and the displaced file is removed. When it is another file (one saved or swapped in
// under the name since the judgement), the exchange is undone, which puts that file back under
// its name untouched, and the new file is removed. No file is ever renamed over one that was not
// checked.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <string>

#include "platform/os/file_identity.hpp"
#include "platform/os/file_system.hpp"

namespace os {

enum class JudgedReplace {
  Replaced,     // the name holds the new file; the judged file is gone
  NameMoved,    // the name named another file than the judged one, or nothing: left as it was
  Unsupported,  // the file system or the kernel offers no exchange: nothing changed
};

// Replaces the file `name` by the file `temp` (both names in the directory open at `dir`), where
// `fresh` is the file under `temp` and `judged` the file the caller judged. Except for Replaced,
// the name keeps what it held. The temporary is removed in every outcome but one: an error after
// the exchange (the displaced file could not be examined, or the exchange not undone), where the
// temporary may hold a file that is not ours. A failed exchange is an error unless it shows the
// name gone (ENOENT: NameMoved) or the exchange not offered (EINVAL, ENOSYS: Unsupported).
std::expected<JudgedReplace, IoError> replace_judged_at(FileSystem& fs, int dir, const std::string& temp,
                                                        const std::string& name, FileIdentity fresh,
                                                        FileIdentity judged);

}  // namespace os
