#include "platform/regex/regex.hpp"

#include <re2/re2.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "platform/regex/pattern_rewrite.hpp"

namespace regex {

using detail::Edge;
using detail::Wordness;

struct Engine {
  // Searches: boundaries replaced by groups that consume the neighbouring character.
  std::unique_ptr<re2::RE2> search;
  // Whole-text matches: the pattern without its boundaries, which are checked on the text's
  // edges. Compiled on the first whole-text match (the pattern is known to compile by then).
  std::string whole_pattern;
  mutable std::once_flag whole_once;
  mutable std::unique_ptr<re2::RE2> whole;

  const re2::RE2& whole_engine() const;
};

struct Regex::Compiled {
  // The pattern with Unicode classes, and the same pattern with ASCII classes for texts made only
  // of ASCII characters, on which both agree.
  std::unique_ptr<Engine> unicode;
  std::unique_ptr<Engine> ascii;
  Edge leading = Edge::None;
  Edge trailing = Edge::None;
  std::size_t user_groups = 0;
};

namespace {

re2::RE2::Options engine_options() {
  re2::RE2::Options o;
  o.set_log_errors(false);
  o.set_encoding(re2::RE2::Options::EncodingUTF8);
  o.set_max_mem(kMaxEngineMemory);
  return o;
}

// The group standing for a boundary next to an item of wordness `w`: it consumes the character on
// the far side, which must be a word character exactly when the boundary's two sides differ.
std::string edge_group(Edge edge, Wordness w, std::string_view text_edge, std::string_view word) {
  bool far_side_word = (edge == Edge::Boundary) == (w == Wordness::NonWord);
  if (far_side_word) return "([" + std::string(word) + "])";
  return "(" + std::string(text_edge) + "|[^" + std::string(word) + "])";
}

std::expected<std::unique_ptr<Engine>, std::string> build(std::string_view pattern, const detail::ClassItems& items) {
  auto rewritten = detail::rewrite_pattern(pattern, items);
  if (!rewritten) return std::unexpected(rewritten.error());
  std::string search = rewritten->body;
  if (rewritten->trailing != Edge::None)
    search += edge_group(rewritten->trailing, rewritten->last, "\\z", items.word);
  if (rewritten->leading != Edge::None)
    search.insert(rewritten->leading_at,
                  edge_group(rewritten->leading, rewritten->first, "\\A", items.word));
  auto e = std::make_unique<Engine>();
  e->search = std::make_unique<re2::RE2>(search, engine_options());
  if (!e->search->ok()) return std::unexpected(e->search->error());
  e->whole_pattern = std::move(rewritten->body);
  return e;
}

bool is_ascii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

std::size_t char_length_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, s.size() - i);
}

std::size_t char_start_before(std::string_view s, std::size_t i) {
  std::size_t j = i - 1;
  while (j > 0 && i - j < 4 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
  return j;
}

bool boundary_at(std::string_view s, std::size_t i) {
  bool before = i > 0 && detail::is_word_char(s, char_start_before(s, i), i);
  bool after = i < s.size() && detail::is_word_char(s, i, i + char_length_at(s, i));
  return before != after;
}

bool edge_holds(Edge edge, std::string_view s, std::size_t i) {
  if (edge == Edge::None) return true;
  return boundary_at(s, i) == (edge == Edge::Boundary);
}

}  // namespace

std::optional<std::string_view> Match::group(std::string_view subject, std::size_t n) const {
  if (n == 0) return text(subject);
  if (n > groups.size() || !groups[n - 1]) return std::nullopt;
  return subject.substr(groups[n - 1]->begin, groups[n - 1]->end - groups[n - 1]->begin);
}

const re2::RE2& Engine::whole_engine() const {
  std::call_once(whole_once, [&] { whole = std::make_unique<re2::RE2>(whole_pattern, engine_options()); });
  return *whole;
}

std::expected<Regex, std::string> Regex::compile(std::string_view pattern) {
  if (pattern.size() > kMaxPatternBytes)
    return std::unexpected(fmt::format("pattern too large: {} bytes (max {})", pattern.size(), kMaxPatternBytes));
  // A failure is reported for the pattern as written, so that the engine's message quotes it
  // rather than the rewrite.
  auto as_written_error = [&]() -> std::optional<std::string> {
    re2::RE2 as_written(pattern, engine_options());
    if (as_written.ok()) return std::nullopt;
    return as_written.error();
  };
  auto rewritten = detail::rewrite_pattern(pattern, detail::unicode_items());
  if (!rewritten) return std::unexpected(as_written_error().value_or(rewritten.error()));
  auto ascii = build(pattern, detail::ascii_items());
  if (!ascii) return std::unexpected(as_written_error().value_or(ascii.error()));
  auto unicode = build(pattern, detail::unicode_items());
  if (!unicode) return std::unexpected(as_written_error().value_or(unicode.error()));

  auto c = std::make_shared<Compiled>();
  c->leading = rewritten->leading;
  c->trailing = rewritten->trailing;
  c->unicode = std::move(*unicode);
  c->ascii = std::move(*ascii);
  c->user_groups = static_cast<std::size_t>(c->unicode->search->NumberOfCapturingGroups()) -
                   (c->leading != Edge::None ? 1 : 0) - (c->trailing != Edge::None ? 1 : 0);
  return Regex(std::move(c), std::string(pattern));
}

const Engine& Regex::engine_for(std::string_view text) const {
  return is_ascii(text) ? *compiled_->ascii : *compiled_->unicode;
}

bool Regex::search(std::string_view text) const {
  return engine_for(text).search->Match(text, 0, text.size(), re2::RE2::UNANCHORED, nullptr, 0);
}

std::optional<Match> Regex::find(std::string_view text, std::size_t from) const {
  return find_with(engine_for(text), text, from);
}

std::optional<Match> Regex::find_with(const Engine& engine, std::string_view text,
                                      std::size_t from) const {
  const Compiled& c = *compiled_;
  if (from > text.size()) return std::nullopt;
  // A leading boundary consumes the character before the match, so the search starts one
  // character earlier; its group then ends where the reported match begins.
  std::size_t start = from;
  if (c.leading != Edge::None && from > 0) start = char_start_before(text, from);
  std::size_t lead = c.leading != Edge::None ? 1 : 0;
  std::size_t trail = c.trailing != Edge::None ? 1 : 0;
  std::size_t n = 1 + lead + c.user_groups + trail;
  std::vector<re2::StringPiece> sub(n);
  if (!engine.search->Match(text, start, text.size(), re2::RE2::UNANCHORED, sub.data(),
                       static_cast<int>(n)))
    return std::nullopt;
  auto offset = [&](const re2::StringPiece& p) {
    return static_cast<std::size_t>(p.data() - text.data());
  };
  Match m;
  m.whole.begin = lead ? offset(sub[1]) + sub[1].size() : offset(sub[0]);
  m.whole.end = trail ? offset(sub[n - 1]) : offset(sub[0]) + sub[0].size();
  m.groups.reserve(c.user_groups);
  for (std::size_t g = 0; g < c.user_groups; ++g) {
    const re2::StringPiece& p = sub[1 + lead + g];
    if (p.data() == nullptr) {
      m.groups.emplace_back(std::nullopt);
    } else {
      m.groups.emplace_back(Span{offset(p), offset(p) + p.size()});
    }
  }
  return m;
}

std::vector<Match> Regex::find_all(std::string_view text) const {
  std::vector<Match> all;
  const Engine& engine = engine_for(text);
  std::size_t from = 0;
  while (from <= text.size()) {
    auto m = find_with(engine, text, from);
    if (!m) break;
    std::size_t end = m->whole.end;
    bool empty = m->whole.begin == end;
    all.push_back(std::move(*m));
    if (!empty) {
      from = end;
    } else if (end >= text.size()) {
      break;
    } else {
      from = end + char_length_at(text, end);
    }
  }
  return all;
}

bool Regex::full_match(std::string_view text) const {
  const Compiled& c = *compiled_;
  // The whole-text form is the search form without its boundary groups, so it compiles too.
  const re2::RE2& whole = engine_for(text).whole_engine();
  return whole.ok() && whole.Match(text, 0, text.size(), re2::RE2::ANCHOR_BOTH, nullptr, 0) &&
         edge_holds(c.leading, text, 0) && edge_holds(c.trailing, text, text.size());
}

std::size_t Regex::group_count() const { return compiled_->user_groups; }

std::optional<std::size_t> Regex::group_index(std::string_view name) const {
  const auto& names = compiled_->unicode->search->NamedCapturingGroups();
  auto it = names.find(std::string(name));
  if (it == names.end()) return std::nullopt;
  return static_cast<std::size_t>(it->second) - (compiled_->leading != Edge::None ? 1 : 0);
}

}  // namespace regex
