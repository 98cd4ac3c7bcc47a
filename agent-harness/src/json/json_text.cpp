/*
 * Thin wrappers over the platform JSON reader and writer. parse_value_bytes views the bytes as
 * characters in place, and both string writers reserve kInitialText bytes before writing
 * compactly.
 */
#include "agent-harness/src/json/json_text.hpp"

namespace agent_harness::json {

namespace {
// The writers start from a buffer of this size; most texts the kernel writes fit.
constexpr std::size_t kInitialText = 128;
}  // namespace

Result<Value> parse_value(std::string_view text) { return ::json::parse(text); }

Result<Value> parse_value_bytes(std::span<const std::uint8_t> bytes) {
  return ::json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string to_string(const Value& value) {
  std::string out;
  out.reserve(kInitialText);
  ::json::write(out, value);
  return out;
}

void write_array(std::string& out, std::span<const Value> values) {
  out.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The comma goes before every element but the first, so an empty span writes only "[]".
    if (i != 0) out.push_back(',');
    ::json::write(out, values[i]);
  }
  out.push_back(']');
}

std::string to_string_array(std::span<const Value> values) {
  std::string out;
  out.reserve(kInitialText);
  write_array(out, values);
  return out;
}

Error error_from_message(std::string message) { return Error{std::move(message)}; }

}  // namespace agent_harness::json
