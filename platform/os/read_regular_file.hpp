// Reading a file that must be a regular file, with a size bound.
//
// The file is opened close-on-exec and non-blocking (links followed), so that opening a FIFO
// cannot wait for a writer; what the open descriptor names is checked before a byte is read,
// so that a FIFO, a device (a link to /dev/zero) or a directory swapped in after an earlier
// check is never read. At most `limit` bytes are kept: a longer file fails instead of filling
// memory.
#pragma once

#include <cstddef>
#include <string>

#include "platform/os/file_system.hpp"

namespace os {

// The whole contents of the regular file at `path`. Failures: the open's error number, EISDIR
// for a directory, EINVAL for any other kind of file that is not regular, EFBIG for a file
// longer than `limit` bytes, or the read's error number.
IoResult<std::string> read_regular_file(FileSystem& fs, const std::string& path, std::size_t limit);

}  // namespace os
