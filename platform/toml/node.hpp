// The generic TOML value tree: owned values without positions, integers as signed 64-bit
// numbers, tables with their entries in ascending byte order of the key. The layered
// configuration is built and merged in this form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toml/datetime.hpp"
#include "platform/toml/value.hpp"

namespace toml {

struct NodeEntry;

struct Node {
  Kind kind = Kind::Table;
  std::string string;
  std::int64_t integer = 0;
  double floating = 0;
  bool boolean = false;
  DateTime datetime;
  std::vector<Node> array;
  std::vector<NodeEntry> table;  // ascending byte order of the key

  static Node of_string(std::string s);
  static Node of_integer(std::int64_t v);
  static Node of_float(double v);
  static Node of_boolean(bool v);
  static Node of_datetime(DateTime v);
  static Node empty_array();
  static Node empty_table();

  const Node* find(std::string_view key) const;
  Node* find(std::string_view key);
  // Inserts or replaces the entry, keeping the order; returns the stored value.
  Node& set(std::string key, Node value);
  bool operator==(const Node&) const;
};

struct NodeEntry {
  std::string key;
  Node value;
  bool operator==(const NodeEntry&) const = default;
};

}  // namespace toml
