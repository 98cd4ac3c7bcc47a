// Text-splicing edits of a parsed document. Each edit changes only the bytes of the item
// it names and returns the whole new text, which is checked to parse; every other byte,
// comment and blank stays as it was.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
// Several replace_value edits of one document at once (the values must not nest).
std::expected<std::string, EditError> replace_values(const Document& doc, const std::vector<std::pair<Path, std::string>>& edits);

// Renames the key at `path` wherever it is written: its own line, the headers and the
// dotted keys that pass through it.
std::expected<std::string, EditError> rename_key(const Document& doc, const Path& path, std::string_view new_key);

// Removes the key at `path` with its value: its line (with the line's comment), its
// member of an inline table, or every section and line that defines the table.
std::expected<std::string, EditError> remove_key(const Document& doc, const Path& path);

// The stretches of text remove_key removes for `path`.
std::expected<std::vector<Span>, EditError> removal_spans(const Document& doc, const Path& path);
// Removes the given stretches of text (overlapping ones join).
std::expected<std::string, EditError> remove_spans(const Document& doc, std::vector<Span> spans);
// A stretch that starts a line, widened upward over the comment lines directly above it (the
// comments that belong to the statement or header it starts with).
Span with_comments_above(const Document& doc, Span span);
// A stretch narrowed so that the comment lines at its end, directly above what follows it (the
// next header, or the end of the document), stay with that.
Span without_comments_below(const Document& doc, Span span);
// Each stretch widened by with_comments_above, then narrowed by without_comments_below.
std::vector<Span> with_own_comments(const Document& doc, std::vector<Span> spans);

// Adds `key = value_text` to the table at `table_path`, which lacks the key: a line at the end
// of its [header] section, a dotted line after its last dotted line (same indentation and
// prefix), a member of its inline table, or, for a table named only by deeper headers, a new
// [header] section at the end of the document.
std::expected<std::string, EditError> insert_entry(const Document& doc, const Path& table_path, std::string_view key,
                                                   std::string_view value_text);
// Several insert_entry edits of one table at once, in the given order, as one after another would make them.
std::expected<std::string, EditError> insert_entries(const Document& doc, const Path& table_path,
                                                     const std::vector<std::pair<std::string, std::string>>& entries);
// insert_entries for several tables at once (one edit of the text), as one after another would
// make them, the sections they append at the end in the given order.
using TableEntries = std::pair<Path, std::vector<std::pair<std::string, std::string>>>;
std::expected<std::string, EditError> insert_entries_into(const Document& doc, const std::vector<TableEntries>& tables);
// Appends a new [header] section for `table_path` holding `body` (lines, each ending in a line
// break), after a blank line.
std::expected<std::string, EditError> append_section(const Document& doc, const std::vector<std::string>& table_path,
                                                     std::string_view body);
// Inserts `text` after a blank line following the line of the document's last statement or
// header, before the comments and blank lines that end the document.
std::string insert_after_last_element(const Document& doc, std::string_view text);
// The comments written in the given stretches: whole comment lines, and comments that follow a
// statement or a header on its line; each as written, ending in a line break.
std::string comments_in(const Document& doc, const std::vector<Span>& spans);
// A value's text: as written for a scalar or an array written in place, otherwise (tables,
// arrays of tables) as an inline table or array of its entries in file order. `replaced` may
// give another text for any value of the document.
using ReplacedTexts = std::unordered_map<const Value*, std::string>;
std::string value_text(const Document& doc, const Value& value, const ReplacedTexts& replaced = {});

// A key written bare when it can be, otherwise as a basic string.
std::string key_text(std::string_view key);
// A basic string literal holding `text`.
std::string string_text(std::string_view text);

}  // namespace toml
