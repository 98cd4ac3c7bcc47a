// Replacing a file only while its name still names the file a caller judged.
//
// The new file, complete and flushed under a temporary name beside the target, is exchanged with
// the name in one step (renameat2 with RENAME_EXCHANGE), so the name never goes without a file.
// The file the exchange displaced, now under the temporary name, is then compared with the judged
// one by device and inode. When it is the judged file, the replacement was made while the name
// named it, and the displaced file is removed. When it is another file (one saved or swapped in
// under the name since the judgement), the exchange is undone, which puts that file back under
// its name untouched. No file is ever renamed over one that was not checked.
//
// What the temporary name holds is removed only when its identity (device and inode) shows it is
// the file meant to go: the judged file once the replacement is made; otherwise the new file, and
// nothing else. Where the name changed again between the exchange and its undo, the undo brings
// back whatever the name held by then (the judged file itself, when a process renamed it back
// over the name; or a third file), and that file stays under the temporary name. Likewise a file
// renamed over the temporary name before a failed exchange stays there.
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
// `fresh` is the file under `temp` and `judged` the file the caller judged. Except for Replaced
// and an error after the exchange (the displaced file could not be examined, or the exchange not
// undone: the name may then hold the new file), the name keeps what it held. The temporary name
// is unlinked only while it names `judged` after the replacement, or `fresh` in the other
// outcomes but an error after the exchange, which leaves it as it is. A failed exchange is an
// error unless it shows the name gone (ENOENT: NameMoved) or the exchange not offered (EINVAL,
// ENOSYS: Unsupported).
std::expected<JudgedReplace, IoError> replace_judged_at(FileSystem& fs, int dir, const std::string& temp,
                                                        const std::string& name, FileIdentity fresh,
                                                        FileIdentity judged);

}  // namespace os
