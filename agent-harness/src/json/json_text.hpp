// JSON documents as the session kernel reads and writes them: one value per text with nothing but
// blanks after it, compact writing, and reader errors built from a message alone.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace agent_harness::json {

// Code inside agent_harness that names json::Value, json::parse and so on finds this namespace
// first; the platform JSON names stay reachable through it.
using namespace ::json;
using Value = ::json::Value;
using Error = ::json::Error;
template <class T>
using Result = ::json::Result<T>;

// The value of the whole text; after it only space, tab, LF and CR ("trailing characters").
Result<Value> parse_value(std::string_view text);
// The same from bytes; a string holding bytes that are not UTF-8 fails ("invalid unicode code
// point").
Result<Value> parse_value_bytes(std::span<const std::uint8_t> bytes);

// Compact text of a value; of an array of values; appended to a buffer.
std::string to_string(const Value& value);
std::string to_string_array(std::span<const Value> values);
void write_array(std::string& out, std::span<const Value> values);

// A reader error carrying `message` and no position.
Error error_from_message(std::string message);

}  // namespace agent_harness::json
