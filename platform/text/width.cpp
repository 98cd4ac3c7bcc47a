#include "platform/text/width.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "platform/text/utf8.hpp"

namespace text {

namespace {

constexpr char32_t kEmojiPresentation = 0xFE0F;

bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

int table_width(char32_t c) { return utf8proc_charwidth(static_cast<utf8proc_int32_t>(c)); }

}  // namespace

int char_width(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return 0;
  if (c < 0xA1) return 1;
  return table_width(c);
}

std::size_t display_width(std::string_view s) {
  std::size_t total = 0;
  std::size_t i = 0;
  // ASCII fast path; the character before the first non-ASCII byte is left to the cluster walk,
  // since what follows may join it (a combining mark, an emoji presentation selector).
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) {
    const bool last = i + 1 == s.size();
    if (!last && static_cast<unsigned char>(s[i + 1]) >= 0x80) break;
    if (!(s[i] == '\r' && !last && s[i + 1] == '\n')) ++total;
    ++i;
  }
  if (i == s.size()) return total;
  // The rest, one grapheme cluster at a time.
  utf8proc_int32_t state = 0;
  char32_t prev = 0;
  bool have_prev = false;
  int cluster = 0;
  std::size_t chars = 0;
  std::size_t regional = 0;
  auto flush = [&] {
    if (chars == 0) return;
    if (regional >= 2) cluster = std::max(cluster, 2);
    total += static_cast<std::size_t>(cluster);
    cluster = 0;
    chars = 0;
    regional = 0;
  };
  while (i < s.size()) {
    const char32_t c = decode(s, i);
    if (have_prev &&
        utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev), static_cast<utf8proc_int32_t>(c), &state)) {
      flush();
    }
    const int w = c < 0xA1 ? 1 : table_width(c);
    if (c == kEmojiPresentation) {
      cluster = std::max(cluster, 2);
    } else {
      cluster = std::max(cluster, w);
    }
    regional += is_regional_indicator(c);
    ++chars;
    prev = c;
    have_prev = true;
  }
  flush();
  return total;
}

}  // namespace text
