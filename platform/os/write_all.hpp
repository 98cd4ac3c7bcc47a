// Writing a whole buffer to a descriptor.
#pragma once

#include <string_view>

#include "platform/os/io_error.hpp"

namespace os {

// Writes every byte of `bytes` to `fd`, repeating interrupted and short writes. A write that
// stores nothing fails with "failed to write whole buffer"; other failures are the error number.
IoResult<void> write_all(int fd, std::string_view bytes);

}  // namespace os
