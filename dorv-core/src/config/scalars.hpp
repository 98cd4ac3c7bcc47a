// The scalar readers of both forms under their own names; each is one of the reader types
// of value_readers.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dorv-core/src/config/read_error.hpp"
#include "platform/toml/node.hpp"
#include "platform/toml/value.hpp"

namespace dorv_core::config {

// Each reader comes in two forms: _from_value reads a tree node taken by mutable reference, and
// _from_document reads a parsed document value. The tests show the two can differ: a date-time is
// text to the tree form and a map to the document form.
Read<std::uint16_t> read_u16_from_value(toml::Node& value);
Read<std::uint16_t> read_u16_from_document(const toml::Value& value);
Read<std::uint32_t> read_u32_from_value(toml::Node& value);
Read<std::uint32_t> read_u32_from_document(const toml::Value& value);
Read<std::uint64_t> read_u64_from_value(toml::Node& value);
Read<std::uint64_t> read_u64_from_document(const toml::Value& value);
// usize is read into std::uint64_t, just as u64 is; only the message differs, as in "expected
// usize" for -1.
Read<std::uint64_t> read_usize_from_value(toml::Node& value);
Read<std::uint64_t> read_usize_from_document(const toml::Value& value);
Read<std::uint64_t> read_nonzero_usize_from_value(toml::Node& value);
Read<std::uint64_t> read_nonzero_usize_from_document(const toml::Value& value);
Read<double> read_f64_from_value(toml::Node& value);
Read<double> read_f64_from_document(const toml::Value& value);
Read<bool> read_bool_from_value(toml::Node& value);
Read<bool> read_bool_from_document(const toml::Value& value);
Read<std::string> read_string_from_value(toml::Node& value);
Read<std::string> read_string_from_document(const toml::Value& value);
Read<std::filesystem::path> read_path_from_value(toml::Node& value);
Read<std::filesystem::path> read_path_from_document(const toml::Value& value);
// The tree form of the list accepts date-time items as their text, as in [1979-05-27, "x"].
Read<std::vector<std::string>> read_string_list_from_value(toml::Node& value);
Read<std::vector<std::string>> read_string_list_from_document(const toml::Value& value);

}  // namespace dorv_core::config
