// Reading an open descriptor to its end, or to a byte limit.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace os {

// Reads `fd` until end of file or until `limit` bytes have been read, whichever comes first;
// `size_hint` presizes the buffer. Interrupted reads are repeated; other failures are the error
// number, and a buffer that cannot be allocated is ENOMEM (never an exception).
std::expected<std::string, int> read_bounded(int fd, std::size_t limit, std::size_t size_hint = 0);

}  // namespace os
