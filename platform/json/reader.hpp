// platform/json/reader — the JSON reader, for whole values and for typed reading step by step.
//
// The reader walks a text once. Every error it returns carries a position: the line from 1 and
// the column as the number of bytes read on that line; a byte the reader looked at to decide
// counts as read. Errors built without a position (missing field and the like) get the reader's
// position through fix() before they leave a typed reader.
//
// Nesting: each array or object entered takes one level; the 128th level fails with
// "recursion limit exceeded" (kMaxDepth levels are read).
// Strings must be UTF-8; one that is not fails with "invalid unicode code point" after its
// closing quote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace json {

class Reader {
 public:
  explicit Reader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // ---- position
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
  // An error positioned at the current offset, or one byte further for peek_error.
  Error error(std::string message) const { return at(offset(), std::move(message)); }
  Error peek_error(std::string message) const;
  // Gives an error without a position the current one.
  Error fix(Error e) const;

  // ---- syntax
  // Skips blanks (space, tab, line feed, carriage return); the next byte or -1 at the end.
  int peek();
  void eat() { ++p_; }
  // Only blanks may remain: "trailing characters" otherwise.
  Result<void> end();

  // ---- whole values
  Result<Value> value();
  Result<void> skip();

  // ---- typed scalars. Any other value fails with "invalid type: {found}, expected {expected}".
  Result<std::string> string(std::string_view expected = "a string");
  Result<bool> boolean(std::string_view expected = "a boolean");
  // A non-negative integer up to `max`; a larger or negative integer is an invalid value, a
  // fraction, exponent or an integer beyond 64 bits an invalid type; `word` is the expectation.
  Result<std::uint64_t> unsigned_int(std::string_view word = "u64", std::uint64_t max = UINT64_MAX);
  // An integer of the signed 64-bit range; beyond it an invalid value, a fraction or exponent an
  // invalid type.
  Result<std::int64_t> signed_int(std::string_view word = "i64");
  // Any number, as a double.
  Result<double> floating(std::string_view word = "f64");
  // True (and consumed) at null; false, with nothing consumed, at anything else.
  Result<bool> null();
  // The invalid-type error for the value at the reader (that value is consumed when scalar).
  Error invalid_type(std::string_view expected);

  // ---- arrays and objects, read step by step
  enum class Open { Array, Object };
  // At "[" or "{": enters it (one nesting level); any other value is an invalid type.
  Result<Open> open(std::string_view expected);
  // Array elements: true when another element follows (the reader then stands before it),
  // false at "]". `first` starts true.
  Result<bool> next_element(bool& first);
  // Leaves an array: "]" (nothing else may stand there: "trailing characters"/"trailing comma").
  Result<void> close_array();
  // Object members: the next key (the reader then stands before its ":"), nothing at "}".
  Result<std::optional<std::string>> next_key(bool& first);
  Result<void> colon();
  // Leaves an object: "}".
  Result<void> close_object();

 private:
  Error at(std::size_t index, std::string message) const;
  Result<void> ident(std::string_view rest);
  Result<Value> number();
  Result<void> number(Value& out);
  Result<void> string_body(std::string& out);
  Result<void> decode_escaped(std::size_t& length, bool& ascii);
  Result<char32_t> escaped_scalar();
  char* grow_scratch(char* d, char*& limit);
  Result<void> take_text(std::string& out, std::string_view text, bool ascii);
  Result<char32_t> hex4();
  // next_key, reading the key into `key`; false at "}".
  Result<bool> next_key_into(bool& first, std::string& key);
  Result<void> read_value(Value& out);
  Result<void> read_array(Value& out);
  Result<void> read_elements(Array& items);
  Result<void> read_object(Value& out);
  Result<void> read_members(Object::Members& members);

  const char* begin_;
  const char* p_;
  const char* end_;
  std::size_t depth_ = 0;
  // Per nesting level, the elements or members of the array or object being read, and the
  // decoded text of a string with escapes (at least kScratchMargin bytes stay free past the
  // text while it is written). One set serves all readers of a thread: each read of a value or
  // string ends before another starts, and what it leaves behind is cleared before reuse.
  struct Scratch;
  static Scratch& scratch();
  static constexpr std::size_t kScratchMargin = 128;
};

}  // namespace json
