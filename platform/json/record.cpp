/*
 * Holds the out-of-line parts of record reading: the phrase used in array-length errors and
 * read_word. read_word maps either a JSON string or a one-member object whose value is null to the
 * word's index in the given list.
 */
#include "platform/json/record.hpp"

#include <fmt/format.h>

namespace json {

namespace detail {
// ("struct Span", 2) gives "struct Span with 2 elements"; a count of 1 drops the "s".
std::string positional_expecting(std::string_view expecting, std::size_t fields) {
  return fmt::format("{} with {} element{}", expecting, fields, fields == 1 ? "" : "s");
}
}  // namespace detail

Result<std::size_t> read_word(Reader& r, std::span<const std::string_view> words) {
  // The match is exact and linear, so "Live" does not match "live". r.fix places the error after
  // the string just read (column 6 for "Live").
  auto match = [&](const std::string& word) -> Result<std::size_t> {
    for (std::size_t i = 0; i < words.size(); ++i)
      if (words[i] == word) return i;
    return std::unexpected(r.fix(unknown_variant(word, words)));
  };
  const int c = r.peek();
  if (c == '"') {
    auto s = r.string("variant identifier");
    if (!s) return std::unexpected(std::move(s.error()));
    return match(*s);
  }
  // Numbers, arrays and other values fail at the peeked byte: "3" gives column 1.
  if (c != '{') {
    if (c < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
    return std::unexpected(r.peek_error("expected value"));
  }
  auto open = r.open("variant identifier");
  if (!open) return std::unexpected(std::move(open.error()));
  auto key = r.string("variant identifier");
  if (!key) return std::unexpected(std::move(key.error()));
  auto index = match(*key);
  if (!index) return index;
  if (auto col = r.colon(); !col) return std::unexpected(std::move(col.error()));
  auto n = r.null();
  if (!n) return std::unexpected(std::move(n.error()));
  if (!*n) return std::unexpected(r.invalid_type("unit"));
  const int end = r.peek();
  if (end == '}') {
    if (auto closed = r.close_object(); !closed) return std::unexpected(std::move(closed.error()));
    return index;
  }
  // Only "}" may follow the null, so a second member fails here, at the reader's position after
  // null (column 12 in the test).
  if (end < 0) return std::unexpected(r.error("EOF while parsing an object"));
  return std::unexpected(r.error("expected value"));
}

}  // namespace json
