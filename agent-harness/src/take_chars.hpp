// The first N characters (Unicode scalar values) of a UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace agent_harness {
// A new text of the first `count` characters of `text`, or the whole text when it has fewer.
// `text` is valid UTF-8.
std::string take_chars(std::string_view text, std::size_t count);
}  // namespace agent_harness
