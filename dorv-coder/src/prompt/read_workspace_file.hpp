// Reading one scanned workspace file for the prompt. The scan judged the file by its name; the
// name may hold something else by the time it is read, so the opened descriptor decides again: it
// is opened without waiting for a FIFO's writer and must be a regular file, and at most the size
// it had when opened is read (a kernel pseudo-file reporting no size, at most `unknown_size_limit`
// bytes), so no file can make the prompt wait or read without end.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "dorv-coder/src/prompt/coder_error.hpp"

namespace dorv_coder {

// The UTF-8 text of the file at `path`; failures read "read <path>: <why>".
std::expected<std::string, CoderError> read_workspace_file(const std::string& path, std::size_t unknown_size_limit);

}  // namespace dorv_coder
