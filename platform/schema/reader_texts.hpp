// The texts of record reading errors, shared by every reader of described records (CBOR, JSON,
// TOML). Each reader wraps them in its own error type and adds its own position or path.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace schema {

using Names = std::span<const std::string_view>;

// A list of names: "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; empty for no names.
std::string one_of(Names names);

// "missing field `{}`"
std::string missing_field(std::string_view name);
// "duplicate field `{}`"
std::string duplicate_field(std::string_view name);
// "unknown field `{}`, expected {}" ("there are no fields" for an empty list).
std::string unknown_field(std::string_view key, Names expected);
// "unknown variant `{}`, expected {}" ("there are no variants" for an empty list).
std::string unknown_variant(std::string_view word, Names expected);
// "invalid type: {found}, expected {expected}"
std::string invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, std::string_view expected);
// "invalid length {length}, expected {expected}"
std::string invalid_length(std::size_t length, std::string_view expected);

}  // namespace schema
