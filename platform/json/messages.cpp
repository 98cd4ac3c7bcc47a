#include "platform/json/messages.hpp"

#include <fmt/format.h>

#include "platform/text/debug_quote.hpp"
#include "platform/text/utf8.hpp"

namespace json {

std::string one_of(std::span<const std::string_view> names) {
  switch (names.size()) {
    case 0: return "";
    case 1: return fmt::format("`{}`", names[0]);
    case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", names[i]);
      }
      return out;
    }
  }
}

Error message(std::string text) { return Error{std::move(text)}; }

Error missing_field(std::string_view field) { return message(fmt::format("missing field `{}`", field)); }

Error duplicate_field(std::string_view field) { return message(fmt::format("duplicate field `{}`", field)); }

Error unknown_field(std::string_view field, std::span<const std::string_view> expected) {
  if (expected.empty()) return message(fmt::format("unknown field `{}`, there are no fields", field));
  return message(fmt::format("unknown field `{}`, expected {}", field, one_of(expected)));
}

Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  if (expected.empty()) return message(fmt::format("unknown variant `{}`, there are no variants", variant));
  return message(fmt::format("unknown variant `{}`, expected {}", variant, one_of(expected)));
}

Error invalid_type(std::string_view found, std::string_view expected) {
  return message(fmt::format("invalid type: {}, expected {}", found, expected));
}

Error invalid_value(std::string_view found, std::string_view expected) {
  return message(fmt::format("invalid value: {}, expected {}", found, expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return message(fmt::format("invalid length {}, expected {}", length, expected));
}

std::string found_integer(std::uint64_t v) { return fmt::format("integer `{}`", v); }
std::string found_integer(std::int64_t v) { return fmt::format("integer `{}`", v); }

std::string found_float(double d) {
  std::string out = "floating point `";
  write_float(out, d);
  out += '`';
  return out;
}

std::string found_string(std::string_view s) {
  if (text::is_utf8(s)) return "string " + text::debug_quoted(s);
  return "string " + text::debug_quoted(text::utf8_lossy(s));
}

}  // namespace json
