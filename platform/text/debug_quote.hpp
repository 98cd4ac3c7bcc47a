// platform/text/debug_quote — a text as a quoted, escaped literal, the form debug renderings of
// errors and faults use: \" \\ \n \r \t \0, other control characters (C0, DEL and the C1 controls
// U+0080..U+009F) as \u{hex}, everything else unchanged (bytes of invalid UTF-8 included).
#pragma once

#include <string>
#include <string_view>

namespace text {

std::string debug_quoted(std::string_view s);

}  // namespace text
