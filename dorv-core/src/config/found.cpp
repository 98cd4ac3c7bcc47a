#include "dorv-core/src/config/found.hpp"

#include <fmt/format.h>

namespace dorv_core::config {

std::string found_string(std::string_view text) {
  std::string out = "string \"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 controls, U+0080 to U+009F.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string found_integer(const toml::Integer& n) {
  switch (n.fit) {
    case toml::IntegerFit::I128: return fmt::format("integer `{}` as i128", n.decimal());
    case toml::IntegerFit::U128: return fmt::format("integer `{}` as u128", n.decimal());
    default: return fmt::format("integer `{}`", n.decimal());
  }
}

std::string found_integer(std::int64_t n) { return fmt::format("integer `{}`", n); }

std::string found_float(double v) { return fmt::format("floating point `{}`", toml::float_display(v)); }

std::string found_boolean(bool b) { return fmt::format("boolean `{}`", b ? "true" : "false"); }

}  // namespace dorv_core::config
