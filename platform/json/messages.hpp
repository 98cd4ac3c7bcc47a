// platform/json/messages — the fixed texts of typed reading, as position-less errors.
//
// The texts are the shared reader texts (platform/schema/reader_texts.hpp); a reader gives such
// an error its position before returning it (Reader::fix).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace json {

Error message(std::string text);
Error missing_field(std::string_view field);
Error duplicate_field(std::string_view field);
// "unknown field `{}`, expected {}" ("there are no fields" for an empty list).
Error unknown_field(std::string_view field, std::span<const std::string_view> expected);
// "unknown variant `{}`, expected {}" ("there are no variants" for an empty list).
Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected);
Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);

// Found parts: "integer `{}`", "floating point `{}`", "string \"{}\"" (the text escaped as a
// debug string: quote, backslash and control characters).
std::string found_integer(std::uint64_t v);
std::string found_integer(std::int64_t v);
std::string found_float(double d);
std::string found_string(std::string_view s);

}  // namespace json
