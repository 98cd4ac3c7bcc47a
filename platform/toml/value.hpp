// The parsed TOML document: every key and value with its byte span in the source text.
// Numbers stay as written until a reader converts them (see number.hpp); date-times are
// their own kind; tables keep their entries in ascending byte order of the key text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/toml/datetime.hpp"
#include "platform/toml/version.hpp"

namespace toml {

// A byte range [start, end) of the source text.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - start; }
  bool operator==(const Span&) const = default;
};

enum class Kind : std::uint8_t { String, Integer, Float, Boolean, DateTime, Array, Table };

// How a table or array came to exist; the parser uses it to refuse redefinitions, the
// editor to find where a table's text lives.
enum class Origin : std::uint8_t {
  Literal,        // a scalar, a static array or an inline table written as a value
  Implicit,       // a table named only as a prefix of a header
  Header,         // a table defined by its own [header]
  Dotted,         // a table created by a dotted key
  ArrayOfTables,  // an array built by [[header]] sections, or one of its elements
};

struct Entry;

struct Value {
  Kind kind = Kind::Table;
  Origin origin = Origin::Literal;
  Span span;
  // String: the decoded text. Integer, Float: the literal exactly as written.
  // DateTime: the literal as written.
  std::string text;
  bool boolean = false;
  DateTime datetime;
  std::vector<Value> items;     // Array: elements in file order
  std::vector<Entry> entries;   // Table: entries in ascending byte order of the key
  // A table defined by a [header] or [[header]]: the index of that section in
  // Document::sections; -1 otherwise.
  std::int32_t section = -1;
  // While parsing: the position of each key in a large table, whose entries are still in
  // file order. Empty in a parsed document.
  std::shared_ptr<std::unordered_map<std::string, std::size_t>> parse_index;

  bool is_table() const { return kind == Kind::Table; }
  bool is_array() const { return kind == Kind::Array; }
  // The entry with this key, or null.
  const Entry* find(std::string_view key) const;
  Entry* find(std::string_view key);
};

struct Entry {
  std::string key;
  // Every place the key is written, in file order: its definition, the header paths and
  // dotted keys that pass through it. Never empty.
  std::vector<Span> key_spans;
  // For a key/value line (or an inline-table member): the whole statement from the first
  // segment of its (dotted) key to the end of its value. Empty otherwise.
  std::optional<Span> statement;
  Value value;
  Span key_span() const { return key_spans.front(); }
};

// One [header] or [[header]] section of the document, in file order.
struct Section {
  std::vector<std::string> path;
  bool array_of_tables = false;
  Span header;  // "[" to "]" (or "[[" to "]]")
  Span whole;   // the start of the header line to the start of the next header line (or the end)
};

struct Document {
  std::string source;
  Version version = Version::v1_0;  // the language version it was read as
  Value root;  // a table
  std::vector<Section> sections;
};

}  // namespace toml
