#include "dorv-inference/src/local/chat_records.hpp"

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace dorv_inference::local {

std::string escape_content(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // decode advances i past the whole sequence.
    char32_t c = text::decode(text, i);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c >= 0x20 && c <= 0x7e)
          out += static_cast<char>(c);
        else
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    }
  }
  return out;
}

}  // namespace dorv_inference::local
