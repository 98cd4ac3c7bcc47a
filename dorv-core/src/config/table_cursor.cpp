/*
 * Walks a table one entry at a time, in both value forms. A key step holds an entry, and one value
 * step (skip, string, or generic TOML) then consumes it; a value step with nothing held fails with
 * "value is missing". The document cursor attaches the entry's span and key to errors, while the
 * tree cursor prefixes only the key.
 */
#include "dorv-core/src/config/table_cursor.hpp"

#include "dorv-core/src/config/document_values.hpp"
#include "dorv-core/src/config/flavour.hpp"
#include "dorv-core/src/config/scalars.hpp"

namespace dorv_core::config {

DocumentTableCursor::DocumentTableCursor(const toml::Value& table) : table_(&table) {
  // A date-time is replaced by its one-entry table view, stored in the cursor itself, so table_
  // then points into this object.
  if (table.kind == toml::Kind::DateTime) {
    datetime_table_ = DocumentFlavour::datetime_as_table(table);
    table_ = &datetime_table_;
  }
}

std::optional<std::string> DocumentTableCursor::next_key() {
  // Cleared first, so that a value step after the end also fails as missing instead of reusing the
  // last entry.
  held_ = nullptr;
  if (next_ >= table_->entries.size()) return std::nullopt;
  held_ = &table_->entries[next_++];
  return held_->key;
}

Read<const toml::Entry*> DocumentTableCursor::take() {
  if (!held_) return Fail(ReadError("value is missing"));
  const toml::Entry* e = held_;
  // Handing the entry over clears it, so a second value step for the same key fails.
  held_ = nullptr;
  return e;
}

namespace {
template <class T>
Read<T> stepped(Read<T> r, const toml::Entry& e) {
  // Adds the entry's value span and puts its key in front, so an overflow under c comes back with
  // the path c.
  if (!r) return Fail(std::move(r.error().place(e.value.span).prefix_key(e.key)));
  return r;
}
}  // namespace

Read<void> DocumentTableCursor::skip_value() {
  auto e = take();
  if (!e) return Fail(e.error());
  return stepped(skip_value_from_document((*e)->value), **e);
}

Read<toml::Node> DocumentTableCursor::value_as_toml() {
  auto e = take();
  if (!e) return Fail(e.error());
  return stepped(read_toml_table_from_document((*e)->value), **e);
}

Read<std::string> DocumentTableCursor::value_as_string() {
  auto e = take();
  if (!e) return Fail(e.error());
  return stepped(read_string_from_document((*e)->value), **e);
}

std::optional<std::string> next_table_key(DocumentTableCursor& c) { return c.next_key(); }
Read<void> skip_table_value(DocumentTableCursor& c) { return c.skip_value(); }
Read<toml::Node> next_table_value_as_toml(DocumentTableCursor& c) { return c.value_as_toml(); }
Read<std::string> next_table_value_as_string(DocumentTableCursor& c) { return c.value_as_string(); }

std::optional<std::string> TreeTableCursor::next_entry() {
  held_.reset();
  if (next_ >= table_.table.size()) return std::nullopt;
  held_ = next_++;
  return table_.table[*held_].key;
}

Read<void> TreeTableCursor::skip_value() {
  if (!held_) return Fail(ReadError("value is missing"));
  // Moves the value out to be released, leaving a moved-from node in the table.
  skip_value_tree(std::move(table_.table[*held_].value));
  held_.reset();
  return {};
}

Read<std::string> TreeTableCursor::read_string_value() {
  if (!held_) return Fail(ReadError("value is missing"));
  toml::NodeEntry& e = table_.table[*held_];
  // Released before reading, so a failed read still consumes the entry.
  held_.reset();
  auto r = read_string_from_value(e.value);
  if (!r) return Fail(std::move(r.error().prefix_key(e.key)));
  return r;
}

std::optional<std::string> next_table_entry_from_value(TreeTableCursor& c) { return c.next_entry(); }
Read<void> skip_next_map_value(TreeTableCursor& c) { return c.skip_value(); }
Read<std::string> read_next_map_value(TreeTableCursor& c) { return c.read_string_value(); }

void skip_value_tree(toml::Node&& value) {
  // Release nested containers iteratively, so no depth can exhaust the stack.
  std::vector<toml::Node> pending;
  pending.push_back(std::move(value));
  // Arrays and tables are moved out item by item, so [[[1]]] is released as three shallow nodes in
  // turn.
  while (!pending.empty()) {
    toml::Node n = std::move(pending.back());
    pending.pop_back();
    for (auto& item : n.array) pending.push_back(std::move(item));
    for (auto& e : n.table) pending.push_back(std::move(e.value));
  }
}

}  // namespace dorv_core::config
