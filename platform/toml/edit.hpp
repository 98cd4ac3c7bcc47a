// Text-splicing edits of a parsed document. Each edit changes only the bytes of the item
// it names and returns the whole new text, which is checked to parse; every other byte,
// comment and blank stays as it was.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/toml/value.hpp"

namespace toml {

// A step down the tree: a key of a table or an index of an array.
using PathStep = std::variant<std::string, std::size_t>;
using Path = std::vector<PathStep>;

struct EditError {
  std::string message;
};

// Replaces the text of a written value (a scalar, an array or an inline table) with
// `value_text`, which must be one TOML value.
std::expected<std::string, EditError> replace_value(const Document& doc, const Path& path, std::string_view value_text);

// Renames the key at `path` wherever it is written: its own line, the headers and the
// dotted keys that pass through it.
std::expected<std::string, EditError> rename_key(const Document& doc, const Path& path, std::string_view new_key);

// Removes the key at `path` with its value: its line (with the line's comment), its
// member of an inline table, or every section and line that defines the table.
std::expected<std::string, EditError> remove_key(const Document& doc, const Path& path);

// A key written bare when it can be, otherwise as a basic string.
std::string key_text(std::string_view key);
// A basic string literal holding `text`.
std::string string_text(std::string_view text);

}  // namespace toml
