// Reading one scanned workspace file for the prompt. The scan judged the file by its name; the
// name may hold something else by the time it is read, so the opened descriptor decides again: it
// is opened without waiting for a FIFO's writer and must be a regular file. At most `budget` + 1
// bytes are read, and no more than the size the file had when opened (a kernel pseudo-file
// reports no size), so no file can make the prompt wait, read without end or fill memory.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "dorv-coder/src/prompt/coder_error.hpp"

namespace dorv_coder {

// The UTF-8 text of the file at `path` when it holds at most `budget` bytes; nothing when it
// holds more, whatever those bytes are. Failures read "read <path>: <why>".
std::expected<std::optional<std::string>, CoderError> read_workspace_file(const std::string& path,
                                                                          std::size_t budget);

}  // namespace dorv_coder
