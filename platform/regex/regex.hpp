// platform/regex — the one regular-expression facade of the system, over RE2.
//
// Guarantees:
//  * matching runs in time linear in the text (RE2 automata): no look-around, no back-references;
//    a pattern using them does not compile;
//  * Perl syntax with RE2's defaults: case-sensitive, "^" and "$" anchor the whole text, "." does
//    not match a line feed; inline flags ((?i), (?m), (?s), (?U)) change that per pattern;
//  * \d \s \w and \D \S \W mean their Unicode sets, not RE2's ASCII ones:
//      \d  decimal digits \p{Nd};
//      \s  the Unicode White_Space set (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
//          U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000);
//      \w  letters, marks, decimal digits and connector punctuation [\p{L}\p{M}\p{Nd}\p{Pc}];
//    \W inside a negated class ("[^\W...]") is refused: RE2 classes cannot express it;
//  * \b and \B are Unicode word boundaries (word characters as \w). RE2's own boundary is ASCII
//    only, so a boundary is accepted where it can be decided exactly in linear time: as the first
//    item of the pattern, when every character the pattern can match first is a word character
//    or none is, and as the last item, when the same holds for every character it can match
//    last ("\bfoo\b", "\b(get|set)_\w+\b", "\bfo\w*\b"). The pattern must not match the
//    empty text next to such a boundary, nor have a top-level "|". Everywhere else compiling
//    fails with a message saying so. Such a boundary is matched by consuming the neighbouring
//    character (or the text's edge) and leaving it out of the reported match, which keeps
//    leftmost-first results and captures exact;
//  * search is unanchored and leftmost-first; offsets are bytes into the searched text;
//  * RE2 never writes to the process's standard error;
//  * a pattern longer than kMaxPatternBytes is refused before any work on it, and each compiled
//    engine (program and matching caches) holds at most kMaxEngineMemory bytes: a pattern too
//    large for that fails to compile;
//  * a text made only of ASCII characters is searched with ASCII forms of the classes, which agree
//    with the Unicode ones there and run much faster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace regex {

struct Engine;

inline constexpr std::size_t kMaxPatternBytes = 64 * 1024;
inline constexpr std::int64_t kMaxEngineMemory = 8 << 20;

// A byte range [begin, end) of the searched text.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const Span&) const = default;
};

struct Match {
  Span whole;
  // Capture groups 1..n of the pattern; nullopt for a group that took no part in the match.
  std::vector<std::optional<Span>> groups;

  std::string_view text(std::string_view subject) const {
    return subject.substr(whole.begin, whole.end - whole.begin);
  }
  // Text of group `n` (1-based); nullopt when it did not take part or does not exist.
  std::optional<std::string_view> group(std::string_view subject, std::size_t n) const;
};

class Regex {
 public:
  // Compiles `pattern`; the error is the engine's description of the problem.
  static std::expected<Regex, std::string> compile(std::string_view pattern);

  // Whether the pattern matches anywhere in `text`.
  bool search(std::string_view text) const;
  // The leftmost-first match starting at or after byte `from`; the text before `from` still
  // counts as context for "^", "\A" and boundaries.
  std::optional<Match> find(std::string_view text, std::size_t from = 0) const;
  // Every non-overlapping match, left to right; after an empty match the search moves on by one
  // character.
  std::vector<Match> find_all(std::string_view text) const;
  // Whether the pattern matches the whole of `text`.
  bool full_match(std::string_view text) const;

  // Number of capture groups of the pattern as written.
  std::size_t group_count() const;
  // Index (1-based) of a named group.
  std::optional<std::size_t> group_index(std::string_view name) const;
  const std::string& pattern() const { return pattern_; }

 private:
  struct Compiled;
  const Engine& engine_for(std::string_view text) const;
  std::optional<Match> find_with(const Engine& engine, std::string_view text, std::size_t from) const;
  explicit Regex(std::shared_ptr<const Compiled> c, std::string pattern)
      : compiled_(std::move(c)), pattern_(std::move(pattern)) {}
  std::shared_ptr<const Compiled> compiled_;
  std::string pattern_;
};

}  // namespace regex
