#include "platform/text/debug_quote.hpp"

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace text {

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  out.reserve(s.size() + 2);
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // For an invalid byte `decode` returns U+FFFD and moves past the maximal invalid subpart,
    // which is then copied unchanged.
    if (c >= 0x80) {
      const std::size_t start = i;
      const char32_t cp = decode(s, i);
      if (cp >= 0x80 && cp <= 0x9F)
        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
      else
        out.append(s.substr(start, i - start));
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace text
