// `tools.read`: the text of one file, refused when larger than 5 MiB or not UTF-8. Only regular
// files are read, and never more than the limit plus one byte, so a FIFO or a device cannot
// stall the call or fill memory.
#pragma once

#include <cstdint>
#include <string>

#include "dorv-tools/src/tools_error.hpp"

namespace dorv_tools {

inline constexpr std::uint64_t kReadLimit = 5242880;

Result<std::string> read_file(const std::string& path);

}  // namespace dorv_tools
