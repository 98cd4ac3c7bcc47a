#include "platform/json/reader.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/json/messages.hpp"
#include "platform/text/utf8.hpp"

namespace json {

namespace {

constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// String bytes: 0 plain ASCII, 1 ends the plain run (quote, backslash, control), 2 non-ASCII.
constexpr std::array<std::uint8_t, 256> kStringClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// True when the eight bytes hold a quote, backslash, control byte or non-ASCII byte.
inline bool word_needs_care(std::uint64_t w) {
  auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
  return (w & kHighs) | below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'));
}

// Length of a valid UTF-8 sequence at p (which holds a non-ASCII byte), 0 when invalid.
inline std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = *p;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < len) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if ((p[k] & 0xC0) != 0x80) return 0;
  return len;
}

inline int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Error Reader::at(std::size_t index, std::string message) const {
  const std::string_view before(begin_, index);
  const std::size_t nl = before.rfind('\n');
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < line_start; ++i) line += begin_[i] == '\n';
  return Error{std::move(message), true, line, index - line_start};
}

Error Reader::peek_error(std::string message) const {
  const std::size_t size = static_cast<std::size_t>(end_ - begin_);
  return at(std::min(size, offset() + 1), std::move(message));
}

Error Reader::fix(Error e) const {
  if (e.positioned) return e;
  return error(std::move(e.message));
}

int Reader::peek() {
  while (p_ < end_ && is_blank(static_cast<unsigned char>(*p_))) ++p_;
  return p_ < end_ ? static_cast<unsigned char>(*p_) : -1;
}

Result<void> Reader::end() {
  if (peek() >= 0) return std::unexpected(peek_error("trailing characters"));
  return {};
}

Result<void> Reader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (p_ == end_) return std::unexpected(error("EOF while parsing a value"));
    if (*p_++ != expected) return std::unexpected(error("expected ident"));
  }
  return {};
}

Result<Value> Reader::value() {
  const int c = peek();
  switch (c) {
    case -1:
      return std::unexpected(peek_error("EOF while parsing a value"));
    case 'n':
      ++p_;
      if (auto r = ident("ull"); !r) return std::unexpected(std::move(r.error()));
      return Value(nullptr);
    case 't':
      ++p_;
      if (auto r = ident("rue"); !r) return std::unexpected(std::move(r.error()));
      return Value(true);
    case 'f':
      ++p_;
      if (auto r = ident("alse"); !r) return std::unexpected(std::move(r.error()));
      return Value(false);
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      return number();
    case '"': {
      ++p_;
      Value v;
      v.v.emplace<std::string>();
      if (auto r = string_body(std::get<std::string>(v.v)); !r) return std::unexpected(std::move(r.error()));
      return v;
    }
    case '[':
      return array();
    case '{':
      return object();
    default:
      return std::unexpected(peek_error("expected value"));
  }
}

Result<void> Reader::skip() {
  auto v = value();
  if (!v) return std::unexpected(std::move(v.error()));
  return {};
}

Result<Value> Reader::array() {
  if (depth_ + 1 > kMaxDepth) return std::unexpected(peek_error("recursion limit exceeded"));
  ++depth_;
  ++p_;
  Value out;
  Array& a = out.v.emplace<Array>();
  bool first = true;
  for (;;) {
    auto more = next_element(first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto v = value();
    if (!v) return v;
    a.push_back(std::move(*v));
  }
  ++p_;  // the "]" next_element stopped at
  --depth_;
  return out;
}

Result<Value> Reader::object() {
  if (depth_ + 1 > kMaxDepth) return std::unexpected(peek_error("recursion limit exceeded"));
  ++depth_;
  ++p_;
  Value out;
  Object& o = out.v.emplace<Object>();
  bool first = true;
  for (;;) {
    auto key = next_key(first);
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    if (auto r = colon(); !r) return std::unexpected(std::move(r.error()));
    auto v = value();
    if (!v) return v;
    // A repeated key keeps its last value.
    auto it = o.lower_bound(**key);
    if (it != o.end() && it->first == **key) {
      it->second = std::move(*v);
    } else {
      o.emplace_hint(it, std::move(**key), std::move(*v));
    }
  }
  ++p_;  // the "}" next_key stopped at
  --depth_;
  return out;
}

Result<bool> Reader::next_element(bool& first) {
  int c = peek();
  if (c < 0) return std::unexpected(peek_error("EOF while parsing a list"));
  if (c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return std::unexpected(peek_error("expected `,` or `]`"));
  ++p_;
  c = peek();
  if (c == ']') return std::unexpected(peek_error("trailing comma"));
  if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
  return true;
}

Result<void> Reader::close_array() {
  const int c = peek();
  if (c == ']') {
    ++p_;
    if (depth_) --depth_;
    return {};
  }
  if (c == ',') {
    ++p_;
    if (peek() == ']') return std::unexpected(peek_error("trailing comma"));
    return std::unexpected(peek_error("trailing characters"));
  }
  if (c < 0) return std::unexpected(peek_error("EOF while parsing a list"));
  return std::unexpected(peek_error("trailing characters"));
}

Result<std::optional<std::string>> Reader::next_key(bool& first) {
  int c = peek();
  if (c < 0) return std::unexpected(peek_error("EOF while parsing an object"));
  if (c == '}') return std::optional<std::string>();
  if (first) {
    first = false;
  } else {
    if (c != ',') return std::unexpected(peek_error("expected `,` or `}`"));
    ++p_;
    c = peek();
  }
  if (c != '"') {
    if (c == '}') return std::unexpected(peek_error("trailing comma"));
    if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
    return std::unexpected(peek_error("key must be a string"));
  }
  ++p_;
  std::optional<std::string> key(std::in_place);
  if (auto r = string_body(*key); !r) return std::unexpected(std::move(r.error()));
  return key;
}

Result<void> Reader::colon() {
  const int c = peek();
  if (c == ':') {
    ++p_;
    return {};
  }
  if (c < 0) return std::unexpected(peek_error("EOF while parsing an object"));
  return std::unexpected(peek_error("expected `:`"));
}

Result<void> Reader::close_object() {
  const int c = peek();
  if (c == '}') {
    ++p_;
    if (depth_) --depth_;
    return {};
  }
  if (c == ',') return std::unexpected(peek_error("trailing comma"));
  if (c < 0) return std::unexpected(peek_error("EOF while parsing an object"));
  return std::unexpected(peek_error("trailing characters"));
}

// Numbers: "-"? ("0" | [1-9][0-9]*) ("." [0-9]+)? ([eE] [+-]? [0-9]+)?
// An integer without fraction or exponent that fits stays an integer (u64, or i64 when
// negative); "-0" and everything else is a double, rounded correctly.
Result<Value> Reader::number() {
  const char* start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_) return std::unexpected(error("EOF while parsing a value"));
  std::uint64_t significand = 0;
  bool overflow = false;
  bool is_float = false;
  const auto first = static_cast<unsigned char>(*p_);
  if (first == '0') {
    ++p_;
    if (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) return std::unexpected(peek_error("invalid number"));
  } else if (is_digit(first)) {
    while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) {
      const unsigned digit = static_cast<unsigned char>(*p_) - '0';
      if (significand > (UINT64_MAX - digit) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      ++p_;
    }
  } else {
    ++p_;
    return std::unexpected(error("invalid number"));
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    is_float = true;
    const char* digits = p_;
    while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
    if (p_ == digits) {
      if (p_ < end_) return std::unexpected(peek_error("invalid number"));
      return std::unexpected(peek_error("EOF while parsing a value"));
    }
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    is_float = true;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return std::unexpected(error("EOF while parsing a value"));
    if (!is_digit(static_cast<unsigned char>(*p_))) {
      ++p_;
      return std::unexpected(error("invalid number"));
    }
    while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
  }
  if (!is_float && !overflow) {
    if (!negative) return Value(significand);
    if (significand != 0 && significand <= (std::uint64_t{1} << 63))
      return Value(static_cast<std::int64_t>(0 - significand));
  }
  double d = 0;
  auto [ptr, ec] = std::from_chars(start, p_, d);
  if (ec == std::errc::result_out_of_range) {
    // Too small gives zero (or a subnormal), too large is refused; strtod tells them apart.
    std::string copy(start, p_);
    d = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || ptr != p_) {
    return std::unexpected(error("invalid number"));
  }
  if (!std::isfinite(d)) return std::unexpected(error("number out of range"));
  return Value(d);
}

Result<char32_t> Reader::hex4() {
  if (end_ - p_ < 4) {
    p_ = end_;
    return std::unexpected(error("EOF while parsing a string"));
  }
  char32_t n = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    const int d = hex_digit(static_cast<unsigned char>(p_[k]));
    ok &= d >= 0;
    n = (n << 4) | static_cast<char32_t>(d & 0xF);
  }
  p_ += 4;
  if (!ok) return std::unexpected(error("invalid escape"));
  return n;
}

// Reads a string's contents after its opening quote, up to and including the closing quote.
Result<void> Reader::string_body(std::string& out) {
  const char* run = p_;
  bool bad_utf8 = false;
  for (;;) {
    // Plain ASCII eight bytes at a time, then byte by byte.
    while (end_ - p_ >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p_, 8);
      if (word_needs_care(w)) break;
      p_ += 8;
    }
    while (p_ < end_ && kStringClass[static_cast<unsigned char>(*p_)] == 0) ++p_;
    if (p_ == end_) return std::unexpected(error("EOF while parsing a string"));
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      out.append(run, p_);
      ++p_;
      if (bad_utf8) return std::unexpected(error("invalid unicode code point"));
      return {};
    }
    if (c >= 0x80) {
      const std::size_t len =
          utf8_sequence(reinterpret_cast<const unsigned char*>(p_), reinterpret_cast<const unsigned char*>(end_));
      if (len == 0) {
        bad_utf8 = true;
        ++p_;
      } else {
        p_ += len;
      }
      continue;
    }
    if (c != '\\') {
      ++p_;
      return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    out.append(run, p_);
    ++p_;
    if (p_ == end_) return std::unexpected(error("EOF while parsing a string"));
    const char e = *p_++;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto n = hex4();
        if (!n) return std::unexpected(std::move(n.error()));
        char32_t cp = *n;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          for (char expected : {'\\', 'u'}) {
            if (p_ == end_) return std::unexpected(error("EOF while parsing a string"));
            if (*p_++ != expected) return std::unexpected(error("unexpected end of hex escape"));
          }
          auto low = hex4();
          if (!low) return std::unexpected(std::move(low.error()));
          if (*low < 0xDC00 || *low > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        text::encode(out, cp);
        break;
      }
      default:
        return std::unexpected(error("invalid escape"));
    }
    run = p_;
  }
}

// ---- typed scalars

Error Reader::invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case -1:
      return peek_error("EOF while parsing a value");
    case 'n':
    case 't':
    case 'f':
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case '"': {
      auto v = value();
      if (!v) return std::move(v.error());
      found = unexpected(*v);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      return peek_error("expected value");
  }
  return fix(json::invalid_type(found, expected));
}

Result<std::string> Reader::string(std::string_view expected) {
  if (peek() != '"') return std::unexpected(invalid_type(expected));
  ++p_;
  std::string out;
  if (auto r = string_body(out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

Result<bool> Reader::boolean(std::string_view expected) {
  const int c = peek();
  if (c != 't' && c != 'f') return std::unexpected(invalid_type(expected));
  ++p_;
  if (auto r = ident(c == 't' ? "rue" : "alse"); !r) return std::unexpected(std::move(r.error()));
  return c == 't';
}

Result<std::uint64_t> Reader::unsigned_int(std::string_view word, std::uint64_t max) {
  const int c = peek();
  if (c != '-' && !is_digit(static_cast<unsigned char>(c < 0 ? 0 : c))) return std::unexpected(invalid_type(word));
  auto v = number();
  if (!v) return std::unexpected(std::move(v.error()));
  if (const auto* u = std::get_if<std::uint64_t>(&v->v)) {
    if (*u <= max) return *u;
    return std::unexpected(error(invalid_value(found_integer(*u), word).message));
  }
  if (const auto* i = std::get_if<std::int64_t>(&v->v))
    return std::unexpected(error(invalid_value(found_integer(*i), word).message));
  return std::unexpected(error(json::invalid_type(unexpected(*v), word).message));
}

Result<std::int64_t> Reader::signed_int(std::string_view word) {
  const int c = peek();
  if (c != '-' && !is_digit(static_cast<unsigned char>(c < 0 ? 0 : c))) return std::unexpected(invalid_type(word));
  auto v = number();
  if (!v) return std::unexpected(std::move(v.error()));
  if (const auto* i = std::get_if<std::int64_t>(&v->v)) return *i;
  if (const auto* u = std::get_if<std::uint64_t>(&v->v)) {
    if (*u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(*u);
    return std::unexpected(error(invalid_value(found_integer(*u), word).message));
  }
  return std::unexpected(error(json::invalid_type(unexpected(*v), word).message));
}

Result<double> Reader::floating(std::string_view word) {
  const int c = peek();
  if (c != '-' && !is_digit(static_cast<unsigned char>(c < 0 ? 0 : c))) return std::unexpected(invalid_type(word));
  auto v = number();
  if (!v) return std::unexpected(std::move(v.error()));
  if (const auto* u = std::get_if<std::uint64_t>(&v->v)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&v->v)) return static_cast<double>(*i);
  return std::get<double>(v->v);
}

Result<bool> Reader::null() {
  if (peek() != 'n') return false;
  ++p_;
  if (auto r = ident("ull"); !r) return std::unexpected(std::move(r.error()));
  return true;
}

Result<Reader::Open> Reader::open(std::string_view expected) {
  const int c = peek();
  if (c != '[' && c != '{') return std::unexpected(invalid_type(expected));
  if (depth_ + 1 > kMaxDepth) return std::unexpected(peek_error("recursion limit exceeded"));
  ++depth_;
  ++p_;
  return c == '[' ? Open::Array : Open::Object;
}

Result<Value> parse(std::string_view text) {
  Reader r(text);
  auto v = r.value();
  if (!v) return v;
  if (auto e = r.end(); !e) return std::unexpected(std::move(e.error()));
  return v;
}

}  // namespace json
