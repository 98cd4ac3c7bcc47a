// platform/json — the one JSON value, reader and writer of the whole system.
//
// Guarantees:
//  * reading follows RFC 8259; one value, then only blanks, tabs, LF and CR ("trailing characters");
//  * arrays and objects nest at most 127 levels: the 128th fails with "recursion limit exceeded";
//  * numbers keep their kind: a non-negative integer that fits is UInt, a negative one that fits
//    is Int, everything else is Float (so 1 and 1.0 differ);
//  * objects (object.hpp) hold their members ordered bytewise by key; of two members with one
//    key in a text the later one wins;
//  * every reader error carries the position where the reader stood: line from 1, column as the
//    number of bytes read on that line; its text is "{message} at line {l} column {c}";
//  * writing is compact (no whitespace), strings escaped by one rule (see write_string) and
//    floats in the shortest round-trip layout, plain between 1e-5 and 1e16, exponent otherwise.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json/object.hpp"

namespace json {

struct Value;
using Array = std::vector<Value>;
struct Null {
  bool operator==(const Null&) const = default;
};

struct Value {
  std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> v;

  Value() = default;
  Value(Null) {}
  Value(std::nullptr_t) {}
  Value(bool b) : v(b) {}
  Value(std::uint64_t u) : v(u) {}
  Value(std::int64_t i) : v(i) {}
  Value(int i) : v(i < 0 ? decltype(v)(std::int64_t{i}) : decltype(v)(std::uint64_t(i))) {}
  Value(double d) : v(d) {}
  Value(std::string s) : v(std::move(s)) {}
  Value(std::string_view s) : v(std::string(s)) {}
  Value(const char* s) : v(std::string(s)) {}
  Value(Array a) : v(std::move(a)) {}
  Value(Object o) : v(std::move(o)) {}

  bool is_null() const { return std::holds_alternative<Null>(v); }
  bool is_bool() const { return std::holds_alternative<bool>(v); }
  bool is_string() const { return std::holds_alternative<std::string>(v); }
  bool is_array() const { return std::holds_alternative<Array>(v); }
  bool is_object() const { return std::holds_alternative<Object>(v); }
  bool is_number() const {
    return std::holds_alternative<std::uint64_t>(v) || std::holds_alternative<std::int64_t>(v) ||
           std::holds_alternative<double>(v);
  }
  const std::string* as_string() const { return std::get_if<std::string>(&v); }
  const Array* as_array() const { return std::get_if<Array>(&v); }
  const Object* as_object() const { return std::get_if<Object>(&v); }
  Array* as_array() { return std::get_if<Array>(&v); }
  Object* as_object() { return std::get_if<Object>(&v); }
  // Member lookup; nullptr when this is not an object or has no such key.
  const Value* find(std::string_view key) const;

  bool operator==(const Value&) const = default;
};

struct Error {
  std::string message;
  bool positioned = false;
  std::size_t line = 0;
  std::size_t column = 0;
  // "{message} at line {line} column {column}" when positioned, the message alone otherwise.
  std::string text() const;
};

template <class T>
using Result = std::expected<T, Error>;

constexpr std::size_t kMaxDepth = 127;

// ---- Object members that need a complete Value

inline Object::iterator Object::begin() { return members_.begin(); }
inline Object::iterator Object::end() { return members_.end(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }
inline Object::const_iterator Object::cbegin() const { return members_.begin(); }
inline Object::const_iterator Object::cend() const { return members_.end(); }
inline bool Object::empty() const { return members_.empty(); }
inline Object::size_type Object::size() const { return members_.size(); }
inline void Object::clear() { members_.clear(); }
inline void Object::reserve(size_type n) { members_.reserve(n); }

// One value, then only blanks. Incremental and typed reading: reader.hpp, record.hpp.
Result<Value> parse(std::string_view text);

// Compact text of a value.
std::string write(const Value& value);
void write(std::string& out, const Value& value);
// Appends the JSON string of `s`: quote, escape " and \, \b \t \n \f \r for those bytes, \u00xx
// (lower-case hex) for other bytes below 0x20, every other byte copied unchanged.
void write_string(std::string& out, std::string_view s);
// Shortest round-trip text of a finite double in the layout above.
void write_float(std::string& out, double d);

// What was found, for "invalid type: {}, expected {}" texts: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string unexpected(const Value& value);

}  // namespace json
