// platform/text/width — terminal display width of text (utf8proc's Unicode width tables).
//
// East Asian wide and fullwidth characters take two columns, combining and other zero-width
// characters none, other printable characters one.
#pragma once

#include <cstddef>
#include <string_view>

namespace text {

// Width of one character for cutting text: control characters (below U+0020 and U+007F to
// U+009F) take no column.
int char_width(char32_t c);

// Width of valid UTF-8 text: every character below U+00A1 takes one column, control
// characters included, except that a carriage return directly before a line feed takes none;
// a sequence a terminal shows as one unit (emoji sequences, flags, Hangul syllable blocks) is
// measured as that unit.
std::size_t display_width(std::string_view s);

}  // namespace text
