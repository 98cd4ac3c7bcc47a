// The two reading forms of every configuration record and value. Everything that differs
// between them lives here; the readers (scalars, enumerations, lists, maps, records) are
// written once over a Flavour.
//
//                         document (one file's text)        value tree (merged layers)
//  input                  toml::Value, with spans           toml::Node, taken over
//  errors                 carry the value's position        carry only the key path
//  integers               literal: i64, u64, i128, u128     signed 64-bit
//  floats                 literal, may overflow             64-bit
//  date-time              a one-entry table under           its TOML text, as a string
//                         "$__toml_private_datetime"
//  enumeration of a       "wanted string or table"          "invalid type: unit variant,
//  wrong kind                                               expected string only"
//  positional surplus     ignored                           "fewer elements in array"
//  ignored keys           numbers still converted           dropped, never fails
//  untagged choices       numbers converted, none beyond    buffered as they are
//                         64 bits
#pragma once

#include <string>
#include <string_view>

#include "dorv-core/src/config/read_error.hpp"
#include "platform/toml/node.hpp"
#include "platform/toml/number.hpp"
#include "platform/toml/value.hpp"

namespace dorv_core::config {

struct DocumentFlavour {
  using In = const toml::Value&;
  static constexpr bool kDocument = true;
  static constexpr bool kDateTimeIsText = false;
  static constexpr bool kRefuseSurplus = false;

  static toml::Kind kind(In v) { return v.kind; }
  static std::string take_string(In v) { return v.text; }
  static std::string datetime_text(In v) { return v.datetime.text(); }
  static bool boolean(In v) { return v.boolean; }
  // Converts the literal; one beyond 128 bits fails.
  static Read<toml::Integer> integer(In v);
  // Converts the literal; a finite literal beyond the double range fails.
  static Read<double> floating(In v);
  // The found phrase; converting a number may fail.
  static Read<std::string> found(In v);
  static void place(ReadError& e, In v) { e.place(v.span); }
  static ReadError enum_wrong_kind() { return ReadError("wanted string or table"); }
  // Walks an ignored value, converting every number in it.
  static Read<void> skip(In v);
  // Walks a value about to be buffered for an untagged choice: as skip, and an integer
  // beyond 64 bits, which the buffer cannot hold, fails too.
  static Read<void> buffer(In v);

  static std::size_t item_count(In v) { return v.items.size(); }
  static In item(In v, std::size_t i) { return v.items[i]; }
  static std::size_t entry_count(In v) { return v.entries.size(); }
  static std::string entry_key(In v, std::size_t i) { return v.entries[i].key; }
  static In entry_value(In v, std::size_t i) { return v.entries[i].value; }
  static void place_key(ReadError& e, In v, std::size_t i) { e.place(v.entries[i].key_span()); }
  static bool is_empty_container(In v) { return v.kind == toml::Kind::Table ? v.entries.empty() : v.items.empty(); }

  // A date-time seen where a table is expected: a table of one entry, the reserved key
  // holding the date-time's text, placed at the date-time.
  static toml::Value datetime_as_table(In v);
};

struct TreeFlavour {
  using In = toml::Node&;
  static constexpr bool kDocument = false;
  static constexpr bool kDateTimeIsText = true;
  static constexpr bool kRefuseSurplus = true;

  static toml::Kind kind(In v) { return v.kind; }
  static std::string take_string(In v) { return std::move(v.string); }
  static std::string datetime_text(In v) { return v.datetime.text(); }
  static bool boolean(In v) { return v.boolean; }
  static Read<toml::Integer> integer(In v);
  static Read<double> floating(In v) { return v.floating; }
  static Read<std::string> found(In v);
  static void place(ReadError&, In) {}
  static ReadError enum_wrong_kind() { return invalid_type("unit variant", "string only"); }
  static Read<void> skip(In) { return {}; }
  static Read<void> buffer(In) { return {}; }

  static std::size_t item_count(In v) { return v.array.size(); }
  static In item(In v, std::size_t i) { return v.array[i]; }
  static std::size_t entry_count(In v) { return v.table.size(); }
  static std::string entry_key(In v, std::size_t i) { return v.table[i].key; }
  static In entry_value(In v, std::size_t i) { return v.table[i].value; }
  static void place_key(ReadError&, In, std::size_t) {}
  static bool is_empty_container(In v) { return v.kind == toml::Kind::Table ? v.table.empty() : v.array.empty(); }
};

// The kind names of "expected table, found {}".
std::string_view kind_name(toml::Kind kind);

}  // namespace dorv_core::config
