#include "dorv-core/src/config/read_error.hpp"

#include <fmt/format.h>

#include "platform/toml/render.hpp"

namespace dorv_core::config {

std::string ReadError::render() const {
  if (position_ && document_) return toml::render_at(*document_, *position_, message_);
  std::string out = message_ + "\n";
  if (!reversed_path_.empty()) {
    std::string joined;
    for (auto it = reversed_path_.rbegin(); it != reversed_path_.rend(); ++it) {
      if (!joined.empty()) joined += '.';
      joined += *it;
    }
    out += fmt::format("in `{}`\n", joined);
  }
  return out;
}

std::string expected_list(const std::vector<std::string_view>& names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", names[i]);
  return out;
}

ReadError invalid_type(std::string_view found, std::string_view expected) {
  return ReadError(fmt::format("invalid type: {}, expected {}", found, expected));
}
ReadError invalid_value(std::string_view found, std::string_view expected) {
  return ReadError(fmt::format("invalid value: {}, expected {}", found, expected));
}
ReadError invalid_length(std::size_t length, std::string_view expected) {
  return ReadError(fmt::format("invalid length {}, expected {}", length, expected));
}
ReadError missing_field(std::string_view key) { return ReadError(fmt::format("missing field `{}`", key)); }
ReadError unknown_field(std::string_view key, const std::vector<std::string_view>& expected) {
  return ReadError(fmt::format("unknown field `{}`, expected {}", key, expected_list(expected)));
}
ReadError duplicate_field(std::string_view key) { return ReadError(fmt::format("duplicate field `{}`", key)); }
ReadError unknown_variant(std::string_view word, const std::vector<std::string_view>& expected) {
  return ReadError(fmt::format("unknown variant `{}`, expected {}", word, expected_list(expected)));
}

}  // namespace dorv_core::config
