// Rewrites a Perl-style pattern into RE2 syntax with Unicode meanings for \d \s \w (and their
// negations), and takes word boundaries out so they can be matched exactly (see regex.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace regex::detail {

enum class Wordness { Word, NonWord, Mixed };
enum class Edge { None, Boundary, NotBoundary };

struct RewrittenPattern {
  // The pattern without its boundaries, classes already rewritten.
  std::string body;
  // Leading boundary: where it stood in `body`, its kind and the wordness of the item after it.
  Edge leading = Edge::None;
  std::size_t leading_at = 0;
  Wordness first = Wordness::Mixed;
  // Trailing boundary and the wordness of the item before it.
  Edge trailing = Edge::None;
  Wordness last = Wordness::Mixed;
};

// The class items that stand for \d \D \w \s \S. The ASCII sets agree with the Unicode ones on
// every ASCII character and are much smaller automata, so a text made only of ASCII characters
// can be searched with them.
struct ClassItems {
  std::string_view digit, non_digit, word, space, non_space;
};
const ClassItems& unicode_items();
const ClassItems& ascii_items();

std::expected<RewrittenPattern, std::string> rewrite_pattern(std::string_view pattern,
                                                             const ClassItems& items);

// The RE2 class bodies (without brackets) of the Unicode sets.
inline constexpr std::string_view kWordItems = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}";
inline constexpr std::string_view kSpaceItems =
    "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}";
inline constexpr std::string_view kNonSpaceItems =
    "\\x{0}-\\x{8}\\x{E}-\\x{1F}\\x{21}-\\x{84}\\x{86}-\\x{9F}\\x{A1}-\\x{167F}\\x{1681}-\\x{1FFF}"
    "\\x{200B}-\\x{2027}\\x{202A}-\\x{202E}\\x{2030}-\\x{205E}\\x{2060}-\\x{2FFF}"
    "\\x{3001}-\\x{10FFFF}";

// Whether the UTF-8 character text[begin, end) is a word character (as \w).
bool is_word_char(std::string_view text, std::size_t begin, std::size_t end);

}  // namespace regex::detail
