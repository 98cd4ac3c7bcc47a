#include "dorv-tools/src/hit_repr.hpp"

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace dorv_tools {

std::string escape_line(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    char32_t c = text::decode(line, i);
    switch (c) {
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\\': out += "\\\\"; break;
      case U'\'': out += "\\'"; break;
      case U'"': out += "\\\""; break;
      default:
        if (c >= 0x20 && c <= 0x7E)
          out += static_cast<char>(c);
        else
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    }
  }
  return out;
}

std::string hit_repr(const Hit& hit) {
  return fmt::format("Hit(path='{}', line_number={}, line='{}')", hit.path, hit.line_number, escape_line(hit.line));
}

}  // namespace dorv_tools
