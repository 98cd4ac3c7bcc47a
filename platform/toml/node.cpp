/*
 * Builds and queries the owned value tree. Each factory sets the kind and the one matching payload
 * field, leaving the rest at their defaults. Table entries are kept sorted by key: find
 * binary-searches them with lower_bound, and set either inserts at that same sorted position or
 * overwrites an existing key. Equality compares only the payload that matches the kind.
 */
#include "platform/toml/node.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace toml {

Node Node::of_string(std::string s) {
  Node n;
  n.kind = Kind::String;
  n.string = std::move(s);
  return n;
}
Node Node::of_integer(std::int64_t v) {
  Node n;
  n.kind = Kind::Integer;
  n.integer = v;
  return n;
}
Node Node::of_float(double v) {
  Node n;
  n.kind = Kind::Float;
  n.floating = v;
  return n;
}
Node Node::of_boolean(bool v) {
  Node n;
  n.kind = Kind::Boolean;
  n.boolean = v;
  return n;
}
Node Node::of_datetime(DateTime v) {
  Node n;
  n.kind = Kind::DateTime;
  n.datetime = v;
  return n;
}
Node Node::empty_array() {
  Node n;
  n.kind = Kind::Array;
  return n;
}
// A default Node is already an empty table, since kind defaults to Kind::Table.
Node Node::empty_table() { return Node{}; }

const Node* Node::find(std::string_view key) const {
  // The binary search depends on table staying in ascending byte order, so entries added other
  // than through set must keep that order.
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const NodeEntry& e, std::string_view k) { return std::string_view(e.key) < k; });
  return it != table.end() && it->key == key ? &it->value : nullptr;
}

// Reuses the const search and casts the result back, which is valid because *this is non-const
// here.
Node* Node::find(std::string_view key) { return const_cast<Node*>(std::as_const(*this).find(key)); }

Node& Node::set(std::string key, Node value) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const NodeEntry& e, const std::string& k) { return e.key < k; });
  if (it != table.end() && it->key == key) {
    it->value = std::move(value);
    return it->value;
  }
  // Inserting before it keeps the order: with keys "a" and "c", set("b") lands between them.
  return table.insert(it, NodeEntry{std::move(key), std::move(value)})->value;
}

bool Node::operator==(const Node& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::String: return string == o.string;
    case Kind::Integer: return integer == o.integer;
    // Two NaNs count as equal here, unlike with plain ==, so a tree holding NaN still equals a
    // copy of itself.
    case Kind::Float: return floating == o.floating || (std::isnan(floating) && std::isnan(o.floating));
    case Kind::Boolean: return boolean == o.boolean;
    case Kind::DateTime: return datetime == o.datetime;
    case Kind::Array: return array == o.array;
    case Kind::Table: return table == o.table;
  }
  return false;
}

}  // namespace toml
