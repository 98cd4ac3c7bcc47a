// The table-entry steps, for readers that walk a table themselves (maps of named
// entries, hand-written records). A cursor yields entries in ascending byte order of the
// key and holds at most one entry between a key step and a value step. A failing value
// step gives the error the held value's position (document) and puts the key in front of
// its path.
#pragma once

#include <optional>
#include <string>

#include "dorv-core/src/config/read_error.hpp"
#include "platform/toml/node.hpp"
#include "platform/toml/value.hpp"

namespace dorv_core::config {

class DocumentTableCursor {
 public:
  // `table` is a table, or a date-time seen as its one-entry table.
  explicit DocumentTableCursor(const toml::Value& table);

  // The next key, holding its value; no value at the end of the table.
  std::optional<std::string> next_key();
  Read<void> skip_value();
  Read<toml::Node> value_as_toml();
  Read<std::string> value_as_string();

 private:
  Read<const toml::Entry*> take();
  toml::Value datetime_table_;
  const toml::Value* table_;
  std::size_t next_ = 0;
  const toml::Entry* held_ = nullptr;
};

std::optional<std::string> next_table_key(DocumentTableCursor& cursor);
Read<void> skip_table_value(DocumentTableCursor& cursor);
Read<toml::Node> next_table_value_as_toml(DocumentTableCursor& cursor);
Read<std::string> next_table_value_as_string(DocumentTableCursor& cursor);

class TreeTableCursor {
 public:
  explicit TreeTableCursor(toml::Node& table) : table_(table) {}
  std::optional<std::string> next_entry();
  Read<void> skip_value();
  Read<std::string> read_string_value();

 private:
  toml::Node& table_;
  std::size_t next_ = 0;
  std::optional<std::size_t> held_;
};

std::optional<std::string> next_table_entry_from_value(TreeTableCursor& cursor);
Read<void> skip_next_map_value(TreeTableCursor& cursor);
Read<std::string> read_next_map_value(TreeTableCursor& cursor);
// Discards a value of the tree, however deep; never fails.
void skip_value_tree(toml::Node&& value);

}  // namespace dorv_core::config
