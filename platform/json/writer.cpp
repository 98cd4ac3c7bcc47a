#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/json/escape.hpp"
#include "platform/json/json.hpp"

namespace json {

namespace {

// The text being written: the string's bytes up to `cur`, then room already allocated (the
// string is kept sized to its whole allocation while writing, and cut to the text at the end).
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out) {
    const std::size_t length = out_.size();
    out_.resize_and_overwrite(out_.capacity(), [](char*, std::size_t size) { return size; });
    cur_ = out_.data() + length;
    lim_ = out_.data() + out_.size();
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // At least n bytes of room at the returned place; commit() says how far they were written.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(lim_ - cur_) < n) grow(n);
    return cur_;
  }
  void commit(char* end) { cur_ = end; }
  void put(char c) { *room(1) = c, ++cur_; }
  void put(const char* text, std::size_t n) {
    std::memcpy(room(n), text, n);
    cur_ += n;
  }
  // Cuts the string to what was written.
  void finish() { out_.resize(static_cast<std::size_t>(cur_ - out_.data())); }

 private:
  // Grows the allocation (at least doubling it, as the string's own growth does) and keeps
  // only the written text through the move.
  void grow(std::size_t n) {
    const auto length = static_cast<std::size_t>(cur_ - out_.data());
    out_.resize(length);
    const std::size_t capacity = out_.capacity();
    out_.resize_and_overwrite(std::max(length + n, 2 * capacity), [](char*, std::size_t size) { return size; });
    cur_ = out_.data() + length;
    lim_ = out_.data() + out_.size();
  }

  std::string& out_;
  char* cur_;
  char* lim_;
};

// Escaping works through text in pieces of this size, so that the room it asks for stays small
// however long the string is.
constexpr std::size_t kPiece = 4096;

void put_string(Sink& sink, std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  char* d = sink.room(escape::room(std::min(s.size(), kPiece)) + 2);
  *d++ = '"';
  while (static_cast<std::size_t>(end - p) > kPiece) {
    d = escape::write(d, p, p + kPiece);
    p += kPiece;
    sink.commit(d);
    d = sink.room(escape::room(std::min(static_cast<std::size_t>(end - p), kPiece)) + 1);
  }
  d = escape::write(d, p, end);
  *d++ = '"';
  sink.commit(d);
}

// Shortest round-trip digits, laid out plain when the decimal exponent of the first digit is
// within [-5, 15] (always with a fractional digit), in exponent form ("1e+16", "1.5e-7")
// otherwise. A value that is not finite has no JSON form and is written as null. At most 24 bytes.
char* put_float(char* d, double value) {
  if (!std::isfinite(value)) {
    std::memcpy(d, "null", 4);
    return d + 4;
  }
  char sci[32];
  // sci is "[-]D[.DDD]e±XX".
  const char* const sci_end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
  const char* s = sci;
  if (*s == '-') {
    *d++ = '-';
    ++s;
  }
  char digits[24];
  std::size_t n = 0;
  for (; *s != 'e'; ++s)
    if (*s != '.') digits[n++] = *s;
  const bool negative_exponent = s[1] == '-';
  int exponent = 0;
  for (const char* e = s + 2; e < sci_end; ++e) exponent = exponent * 10 + (*e - '0');
  if (negative_exponent) exponent = -exponent;
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      const std::size_t zeros = static_cast<std::size_t>(-exponent - 1);
      *d++ = '0';
      *d++ = '.';
      std::memset(d, '0', zeros);
      d += zeros;
      std::memcpy(d, digits, n);
      return d + n;
    }
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (n <= whole) {
      std::memcpy(d, digits, n);
      d += n;
      std::memset(d, '0', whole - n);
      d += whole - n;
      *d++ = '.';
      *d++ = '0';
      return d;
    }
    std::memcpy(d, digits, whole);
    d += whole;
    *d++ = '.';
    std::memcpy(d, digits + whole, n - whole);
    return d + (n - whole);
  }
  *d++ = digits[0];
  if (n > 1) {
    *d++ = '.';
    std::memcpy(d, digits + 1, n - 1);
    d += n - 1;
  }
  *d++ = 'e';
  *d++ = negative_exponent ? '-' : '+';
  return std::to_chars(d, d + 4, exponent < 0 ? -exponent : exponent).ptr;
}

void put_value(Sink& sink, const Value& value) {
  switch (value.v.index()) {
    case 0:
      sink.put("null", 4);
      return;
    case 1:
      if (std::get<bool>(value.v))
        sink.put("true", 4);
      else
        sink.put("false", 5);
      return;
    case 2: {
      char* d = sink.room(24);
      sink.commit(std::to_chars(d, d + 24, std::get<std::uint64_t>(value.v)).ptr);
      return;
    }
    case 3: {
      char* d = sink.room(24);
      sink.commit(std::to_chars(d, d + 24, std::get<std::int64_t>(value.v)).ptr);
      return;
    }
    case 4:
      sink.commit(put_float(sink.room(24), std::get<double>(value.v)));
      return;
    case 5:
      put_string(sink, std::get<std::string>(value.v));
      return;
    case 6: {
      sink.put('[');
      bool first = true;
      for (const Value& item : std::get<Array>(value.v)) {
        if (!first) sink.put(',');
        first = false;
        put_value(sink, item);
      }
      sink.put(']');
      return;
    }
    default: {
      sink.put('{');
      bool first = true;
      for (const auto& [key, item] : std::get<Object>(value.v)) {
        if (!first) sink.put(',');
        first = false;
        put_string(sink, key);
        sink.put(':');
        put_value(sink, item);
      }
      sink.put('}');
      return;
    }
  }
}

// About the length of a value's text, a little more when its strings need few escapes: taken
// as the room to start with, so that a large value is written without moving what it wrote.
std::size_t expected_size(const Value& value) {
  switch (value.v.index()) {
    case 0:
      return 4;
    case 1:
      return 5;
    case 2:
    case 3:
      return 20;
    case 4:
      return 24;
    case 5: {
      const std::size_t n = std::get<std::string>(value.v).size();
      return n + n / 8 + 2;
    }
    case 6: {
      const Array& a = std::get<Array>(value.v);
      std::size_t total = a.size() + 2;
      for (const Value& item : a) total += expected_size(item);
      return total;
    }
    default: {
      const Object& o = std::get<Object>(value.v);
      std::size_t total = 2 * o.size() + 2;
      for (const auto& [key, item] : o) total += key.size() + key.size() / 8 + 2 + expected_size(item);
      return total;
    }
  }
}

void write_into(std::string& out, const Value& value) {
  const std::size_t expected = expected_size(value);
  // Room for the last pieces of escaping beyond the estimate.
  out.reserve(out.size() + expected + std::min(expected, std::size_t{1} << 16));
  Sink sink(out);
  put_value(sink, value);
  sink.finish();
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  Sink sink(out);
  put_string(sink, s);
  sink.finish();
}

void write_float(std::string& out, double d) {
  Sink sink(out);
  sink.commit(put_float(sink.room(24), d));
  sink.finish();
}

std::string write(const Value& value) {
  std::string out;
  write_into(out, value);
  return out;
}

void write(std::string& out, const Value& value) { write_into(out, value); }

}  // namespace json
