/*
 * Turns the shared schema reader texts into json::Error values that have no position yet, and
 * formats the "found" parts that go inside those texts. Each error function only wraps a schema
 * text with message.
 */
#include "platform/json/messages.hpp"

#include <fmt/format.h>

#include "platform/schema/reader_texts.hpp"
#include "platform/text/debug_quote.hpp"
#include "platform/text/utf8.hpp"

namespace json {

// Only the message is set, so positioned stays false and line and column stay 0 until a reader
// adds them.
Error message(std::string text) { return Error{std::move(text)}; }

Error missing_field(std::string_view field) { return message(schema::missing_field(field)); }

Error duplicate_field(std::string_view field) { return message(schema::duplicate_field(field)); }

Error unknown_field(std::string_view field, std::span<const std::string_view> expected) {
  return message(schema::unknown_field(field, expected));
}

Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  return message(schema::unknown_variant(variant, expected));
}

Error invalid_type(std::string_view found, std::string_view expected) {
  return message(schema::invalid_type(found, expected));
}

Error invalid_value(std::string_view found, std::string_view expected) {
  return message(schema::invalid_value(found, expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return message(schema::invalid_length(length, expected));
}

std::string found_integer(std::uint64_t v) { return fmt::format("integer `{}`", v); }
std::string found_integer(std::int64_t v) { return fmt::format("integer `{}`", v); }

// Uses write_float, so the number appears exactly as the writer would print it.
std::string found_float(double d) {
  std::string out = "floating point `";
  write_float(out, d);
  out += '`';
  return out;
}

// Bytes that are not UTF-8 go through text::utf8_lossy before debug quoting.
std::string found_string(std::string_view s) {
  if (text::is_utf8(s)) return "string " + text::debug_quoted(s);
  return "string " + text::debug_quoted(text::utf8_lossy(s));
}

}  // namespace json
