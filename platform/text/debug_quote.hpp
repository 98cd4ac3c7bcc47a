// platform/text/debug_quote — a text as a quoted, escaped literal, the form debug renderings of
// errors and faults use: \" \\ \n \r \t \0, other control characters and DEL as \u{hex}, every
// other byte unchanged.
#pragma once

#include <string>
#include <string_view>

namespace text {

std::string debug_quoted(std::string_view s);

}  // namespace text
