// A text as the case's representation quotes its evaluator names: in double quotes, with \" \\
// \n \r \t \0 and, for every other character that is a control character, not printable (format
// characters, separators other than the space, private-use, surrogate and unassigned code
// points) or that extends the grapheme before it, \u{hex}.
#pragma once

#include <string>
#include <string_view>

namespace dorv_eval::python {

std::string debug_text(std::string_view s);

}  // namespace dorv_eval::python
