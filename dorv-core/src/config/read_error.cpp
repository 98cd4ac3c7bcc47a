/*
 * Renders a ReadError and builds errors from the shared schema message templates.
 */
#include "dorv-core/src/config/read_error.hpp"

#include <fmt/format.h>

#include "platform/schema/reader_texts.hpp"
#include "platform/toml/render.hpp"

namespace dorv_core::config {

std::string ReadError::render() const {
  // The positional form needs both a span and the document text. A span alone falls through to the
  // message and path form.
  if (position_ && document_) return toml::render_at(*document_, *position_, message_);
  std::string out = message_ + "\n";
  // With no path, only the message and its newline are returned.
  if (!reversed_path_.empty()) {
    std::string joined;
    // The path is stored innermost first, because prefix_key appends. Walking it backwards joins
    // outermost first: stored max_retries, retry, fast, profiles renders as
    // profiles.fast.retry.max_retries.
    for (auto it = reversed_path_.rbegin(); it != reversed_path_.rend(); ++it) {
      if (!joined.empty()) joined += '.';
      joined += *it;
    }
    out += fmt::format("in `{}`\n", joined);
  }
  return out;
}

ReadError invalid_type(std::string_view found, std::string_view expected) {
  return ReadError(schema::invalid_type(found, expected));
}
ReadError invalid_value(std::string_view found, std::string_view expected) {
  return ReadError(schema::invalid_value(found, expected));
}
ReadError invalid_length(std::size_t length, std::string_view expected) {
  return ReadError(schema::invalid_length(length, expected));
}
ReadError missing_field(std::string_view key) { return ReadError(schema::missing_field(key)); }
ReadError unknown_field(std::string_view key, const std::vector<std::string_view>& expected) {
  return ReadError(schema::unknown_field(key, expected));
}
ReadError duplicate_field(std::string_view key) { return ReadError(schema::duplicate_field(key)); }
ReadError unknown_variant(std::string_view word, const std::vector<std::string_view>& expected) {
  return ReadError(schema::unknown_variant(word, expected));
}

}  // namespace dorv_core::config
