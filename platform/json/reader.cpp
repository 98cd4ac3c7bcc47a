/*
 * Parses JSON text in one forward pass over a byte range, either into whole Values or step by step
 * for typed readers. read_value picks the kind of value from the first non-blank byte and hands
 * off to the literals, number, string_body, read_array or read_object. Nested containers gather
 * their contents in thread-local scratch vectors, one per nesting level, then move them into
 * blocks of exact size. Strings without escapes are copied once, and escaped ones are decoded into
 * a shared scratch buffer first. All paths share p_, depth_ and the positioned errors that at()
 * builds from a byte offset.
 */
#include "platform/json/reader.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/json/messages.hpp"
#include "platform/json/scan.hpp"
#include "platform/json/string_text.hpp"
#include "platform/json/utf8.hpp"

namespace json {

namespace {

constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Writes the UTF-8 form of a scalar value at d; returns the end.
inline char* encode_utf8(char* d, char32_t c) {
  // Branches on how many bytes the value needs: below 0x80 one, below 0x800 two, below 0x10000
  // three, otherwise four. Example: 0xE9 needs two bytes, 0xC0|(0xE9>>6) = 0xC3 and
  // 0x80|(0xE9&0x3F) = 0xA9. Its values come from escaped_scalar, which never yields a surrogate.
  if (c < 0x80) {
    *d++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *d++ = static_cast<char>(0xC0 | (c >> 6));
    *d++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *d++ = static_cast<char>(0xE0 | (c >> 12));
    *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *d++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *d++ = static_cast<char>(0xF0 | (c >> 18));
    *d++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *d++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return d;
}

inline int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Indexed by the depth at which an array or object is entered, so a nested container never writes
// into its parent's slot.
struct Reader::Scratch {
  std::vector<Array> items = std::vector<Array>(kMaxDepth + 1);
  std::vector<Object::Members> members = std::vector<Object::Members>(kMaxDepth + 1);
  std::vector<char> text;
};

Reader::Scratch& Reader::scratch() {
  thread_local Scratch shared;
  return shared;
}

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
  // One byte past the current offset, so the byte peek just looked at counts as read; capped at
  // the size so an error at the end points at the end.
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

// p_ also moves past a mismatching byte, so the error's column counts it.
Result<void> Reader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (p_ == end_) return std::unexpected(error("EOF while parsing a value"));
    if (*p_++ != expected) return std::unexpected(error("expected ident"));
  }
  return {};
}

Result<Value> Reader::value() {
  Value out;
  if (auto r = read_value(out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

// Reads one value into `out` (null on entry); whole documents are built in place this way.
Result<void> Reader::read_value(Value& out) {
  const int c = peek();
  switch (c) {
    case -1:
      return std::unexpected(peek_error("EOF while parsing a value"));
    case 'n':
      ++p_;
      return ident("ull");
    case 't':
      ++p_;
      out.v.emplace<bool>(true);
      return ident("rue");
    case 'f':
      ++p_;
      out.v.emplace<bool>(false);
      return ident("alse");
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      return number(out);
    }
    case '"':
      ++p_;
      return string_body(out.v.emplace<std::string>());
    case '[':
      return read_array(out);
    case '{':
      return read_object(out);
    default:
      return std::unexpected(peek_error("expected value"));
  }
}

Result<void> Reader::skip() {
  auto v = value();
  if (!v) return std::unexpected(std::move(v.error()));
  return {};
}

// Elements and members gather in a scratch vector of their nesting level, then move into one
// block of exactly their number. The scratch vectors are left empty, and ones grown beyond
// kKeep entries are given back, so a thread does not hold on to the memory of one huge value.
namespace {
constexpr std::size_t kKeep = 16384;
template <class Vector>
void done_with(Vector& v) {
  // Swapping with an empty vector frees the storage that clear() would keep. With kKeep at 16384,
  // a slot grown to 20000 entries is freed, while one of 100 keeps its capacity.
  if (v.capacity() > kKeep) {
    Vector().swap(v);
  } else {
    v.clear();
  }
}
}  // namespace

Result<void> Reader::read_array(Value& out) {
  if (depth_ + 1 > kMaxDepth) return std::unexpected(peek_error("recursion limit exceeded"));
  // Taken before depth_ is raised, so containers read inside this one use deeper slots.
  Array& items = scratch().items[depth_];
  ++depth_;
  ++p_;
  items.clear();
  auto r = read_elements(items);
  if (r) {
    ++p_;  // the "]" next_element stopped at
    --depth_;
    // The range constructor sizes the Array to exactly items.size() elements, moved out of the
    // scratch slot.
    out.v.emplace<Array>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }
  // Runs on failure as well, so the slot is empty for the next read at this depth.
  done_with(items);
  return r;
}

Result<void> Reader::read_elements(Array& items) {
  bool first = true;
  for (;;) {
    auto more = next_element(first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    // A null element is appended and filled in place, so nested values are never copied.
    if (auto r = read_value(items.emplace_back()); !r) return r;
  }
}

Result<void> Reader::read_object(Value& out) {
  if (depth_ + 1 > kMaxDepth) return std::unexpected(peek_error("recursion limit exceeded"));
  Object::Members& members = scratch().members[depth_];
  ++depth_;
  ++p_;
  members.clear();
  auto r = read_members(members);
  if (r) {
    ++p_;  // the "}" next_key stopped at
    --depth_;
    // A repeated key keeps its last value.
    out.v.emplace<Object>(Object::from_members(
        Object::Members(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()))));
  }
  done_with(members);
  return r;
}

Result<void> Reader::read_members(Object::Members& members) {
  bool first = true;
  for (;;) {
    // Appended before it is known whether a key follows, so the key decodes straight into its
    // final string; at "}" it is popped again.
    auto& member = members.emplace_back();
    auto more = next_key_into(first, member.first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) {
      members.pop_back();
      return {};
    }
    if (auto r = colon(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = read_value(member.second); !r) return r;
  }
}

Result<bool> Reader::next_element(bool& first) {
  int c = peek();
  if (c < 0) return std::unexpected(peek_error("EOF while parsing a list"));
  if (c == ']') return false;
  // The first element needs no comma; each later one needs a comma and then something other than
  // "]". Example: "[1,]" fails with trailing comma, and "[1 2]" with expected `,` or `]`.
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
  // A comma where the array should end gives "trailing comma" when "]" follows it and "trailing
  // characters" otherwise.
  if (c == ',') {
    ++p_;
    if (peek() == ']') return std::unexpected(peek_error("trailing comma"));
    return std::unexpected(peek_error("trailing characters"));
  }
  if (c < 0) return std::unexpected(peek_error("EOF while parsing a list"));
  return std::unexpected(peek_error("trailing characters"));
}

Result<std::optional<std::string>> Reader::next_key(bool& first) {
  std::optional<std::string> key(std::in_place);
  auto more = next_key_into(first, *key);
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) key.reset();
  return key;
}

Result<bool> Reader::next_key_into(bool& first, std::string& key) {
  int c = peek();
  if (c < 0) return std::unexpected(peek_error("EOF while parsing an object"));
  if (c == '}') return false;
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
  if (auto r = string_body(key); !r) return std::unexpected(std::move(r.error()));
  return true;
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
Result<void> Reader::number(Value& out) {
  const char* start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_) return std::unexpected(error("EOF while parsing a value"));
  std::uint64_t significand = 0;
  bool overflow = false;
  bool is_float = false;
  const auto first = static_cast<unsigned char>(*p_);
  // A leading zero must stand alone: "0" and "0.5" pass, "01" fails with invalid number.
  if (first == '0') {
    ++p_;
    if (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) return std::unexpected(peek_error("invalid number"));
  } else if (is_digit(first)) {
    while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) {
      const unsigned digit = static_cast<unsigned char>(*p_) - '0';
      // Multiplying by ten and adding the digit stays within UINT64_MAX exactly when significand
      // <= (UINT64_MAX - digit) / 10. Example: 18446744073709551615 fits; ending in 6 instead sets
      // overflow, and the text is then read as a double.
      if (significand > (UINT64_MAX - digit) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      ++p_;
    }
  } else {
    // A minus sign followed by a non-digit; that byte is consumed so the error's column counts it.
    ++p_;
    return std::unexpected(error("invalid number"));
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    is_float = true;
    const char* digits = p_;
    while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
    // A dot needs a digit after it: "1.x" is invalid, and "1." at the end of the text is an early
    // end.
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
    if (!negative) {
      out.v.emplace<std::uint64_t>(significand);
      return {};
    }
    // A negative magnitude up to 2^63 fits in int64, since 2^63 is the magnitude of INT64_MIN. 0 -
    // significand wraps in unsigned arithmetic, and the cast brings the negative back: "-5" gives
    // 2^64 - 5, then -5. "-0" skips this and becomes the double -0.0.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      out.v.emplace<std::int64_t>(static_cast<std::int64_t>(0 - significand));
      return {};
    }
  }
  double d = 0;
  auto [ptr, ec] = std::from_chars(start, p_, d);
  if (ec == std::errc::result_out_of_range) {
    // Too small gives zero (or a subnormal), too large is refused; strtod tells them apart.
    std::string copy(start, p_);
    // The copy supplies the terminating NUL that strtod needs; an overflow comes back infinite and
    // fails the isfinite check below.
    d = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || ptr != p_) {
    return std::unexpected(error("invalid number"));
  }
  if (!std::isfinite(d)) return std::unexpected(error("number out of range"));
  out.v.emplace<double>(d);
  return {};
}

Result<Value> Reader::number() {
  Value out;
  if (auto r = number(out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

Result<char32_t> Reader::hex4() {
  // With fewer than four bytes left, p_ jumps to the end so the error points there.
  if (end_ - p_ < 4) {
    p_ = end_;
    return std::unexpected(error("EOF while parsing a string"));
  }
  char32_t n = 0;
  bool ok = true;
  // All four bytes are read before the verdict. d & 0xF keeps the shift defined when d is -1, and
  // ok discards that result. p_ then steps past all four, so an invalid escape points after them.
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
// The text is checked to be UTF-8 once the closing quote is reached: escapes add only whole
// sequences, so the bytes added to `out` are valid exactly when every raw run was.
Result<void> Reader::string_body(std::string& out) {
  // run marks the first content byte; ascii stays true while every byte scanned so far is below
  // 0x80.
  const char* run = p_;
  bool ascii = true;
#if defined(__SSE2__)
  // Most keys and short values end within their first sixteen bytes.
  if (end_ - p_ >= 16) {
    // The lowest set bit of the mask is the first of the sixteen bytes that stops a plain run.
    // movemask of the raw bytes marks those with the high bit, and only the bytes before the stop
    // decide ascii. Example: mask 0b100000 gives k 5 and checks bytes 0 to 4.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
    if (const int mask = scan::special_mask(v)) {
      const int k = __builtin_ctz(static_cast<unsigned>(mask));
      ascii = (_mm_movemask_epi8(v) & ((1 << k) - 1)) == 0;
      p_ += k;
    } else {
      ascii = _mm_movemask_epi8(v) == 0;
      // None of the sixteen bytes stops the run, so plain_end carries on from the seventeenth and
      // keeps updating ascii.
      p_ = string_text::text().plain_end(p_ + 16, end_, ascii);
    }
  } else
#endif
  {
    p_ = string_text::text().plain_end(p_, end_, ascii);
  }
  if (p_ == end_) return std::unexpected(error("EOF while parsing a string"));
  if (*p_ == '"') {
    // No escape: one copy.
    const std::string_view text(run, static_cast<std::size_t>(p_ - run));
    ++p_;
    return take_text(out, text, ascii);
  }
  if (*p_ != '\\') {
    ++p_;
    return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
  }
  // Escapes: the text is decoded into the reader's scratch buffer, then copied once.
  const std::size_t plain = static_cast<std::size_t>(p_ - run);
  std::vector<char>& buffer = scratch().text;
  // Grows to at least the plain prefix plus kScratchMargin, doubling when that is larger, so
  // repeated long strings do not resize each time.
  if (buffer.size() < plain + kScratchMargin) buffer.resize(std::max(2 * buffer.size(), plain + kScratchMargin));
  std::memcpy(buffer.data(), run, plain);
  std::size_t length = plain;
  if (auto r = decode_escaped(length, ascii); !r) return r;
  return take_text(out, std::string_view(buffer.data(), length), ascii);
}

// Makes `out` a string's decoded text, checking in the same pass that it is UTF-8
// unless every byte is ASCII.
Result<void> Reader::take_text(std::string& out, std::string_view text, bool ascii) {
  bool ok = true;
  // The size given to the writer is not used: this library's version passes the capacity.
  out.resize_and_overwrite(text.size(), [&](char* d, std::size_t) {
    if (ascii) {
      std::memcpy(d, text.data(), text.size());
    } else {
      ok = utf8::copy_valid(text, d);
    }
    return text.size();
  });
  if (!ok) return std::unexpected(error("invalid unicode code point"));
  return {};
}

// The rest of a string from a backslash through the closing quote, decoded into the scratch text
// after its first `length` bytes; `ascii` becomes false when a raw byte is not ASCII. Plain
// text and simple escapes go through the string loops; \u escapes and errors are handled here.
Result<void> Reader::decode_escaped(std::size_t& length, bool& ascii) {
  static_assert(kScratchMargin >= string_text::kRoom, "room for one step of the copy loop");
  const auto copy = string_text::text().copy;
  const char* p = p_;
  const char* const end = end_;
  std::vector<char>& buffer = scratch().text;
  char* d = buffer.data() + length;
  char* limit = buffer.data() + buffer.size();
  Result<void> result;
  for (;;) {
    // At least kScratchMargin bytes must be free before a copy step or a four-byte encode_utf8
    // write.
    if (limit - d < static_cast<std::ptrdiff_t>(kScratchMargin)) d = grow_scratch(d, limit);
    const string_text::Copied c = copy(p, end, d, limit, ascii);
    p = c.p;
    d = c.d;
    // copy returns early once less than the margin is free; continue sends the loop back to the
    // growth check.
    if (limit - d < static_cast<std::ptrdiff_t>(kScratchMargin)) continue;  // stopped for room
    if (p == end) {
      p_ = p;
      result = std::unexpected(error("EOF while parsing a string"));
      break;
    }
    if (*p == '"') {
      p_ = p + 1;
      break;
    }
    if (*p != '\\') {
      p_ = p + 1;
      result = std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
      break;
    }
    // A backslash the loop did not decode: a \u escape, an invalid one or one cut by the end.
    ++p;
    if (p == end) {
      p_ = p;
      result = std::unexpected(error("EOF while parsing a string"));
      break;
    }
    if (*p++ != 'u') {
      p_ = p;
      result = std::unexpected(error("invalid escape"));
      break;
    }
    // escaped_scalar works on p_, so the local cursor is stored before the call and reloaded after
    // it; on failure p_ already marks the error's place.
    p_ = p;
    auto cp = escaped_scalar();
    p = p_;
    if (!cp) {
      result = std::unexpected(std::move(cp.error()));
      break;
    }
    d = encode_utf8(d, *cp);
  }
  length = static_cast<std::size_t>(d - buffer.data());
  return result;
}

// Doubles the scratch buffer, keeping the text before d; returns d's place in the new buffer.
char* Reader::grow_scratch(char* d, char*& limit) {
  std::vector<char>& buffer = scratch().text;
  // resize may move the storage, so d and limit are rebuilt from the byte count. Example: a
  // 128-byte buffer becomes 2 * 128 + 128 = 384 bytes.
  const std::size_t used = static_cast<std::size_t>(d - buffer.data());
  buffer.resize(2 * buffer.size() + kScratchMargin);
  limit = buffer.data() + buffer.size();
  return buffer.data() + used;
}

// After "\u": the scalar value of the escape, joining a surrogate pair.
Result<char32_t> Reader::escaped_scalar() {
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
  return cp;
}

// ---- typed scalars

Error Reader::invalid_type(std::string_view expected) {
  // Scalars are read in full so the message can name the value found, and a syntax error in one is
  // returned in place of the type error. Arrays and objects are named only by kind and are not
  // consumed.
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
  // peek's -1 at the end maps to 0, which is not a digit, so the end of the text reaches
  // invalid_type and its EOF error.
  if (c != '-' && !is_digit(static_cast<unsigned char>(c < 0 ? 0 : c))) return std::unexpected(invalid_type(word));
  // Syntax errors in the number come first; only a well-formed number is sorted into a type.
  auto v = number();
  if (!v) return std::unexpected(std::move(v.error()));
  if (const auto* u = std::get_if<std::uint64_t>(&v->v)) {
    // max narrows the range: with max 255, "300" is an invalid value while "255" passes.
    if (*u <= max) return *u;
    return std::unexpected(error(invalid_value(found_integer(*u), word).message));
  }
  if (const auto* i = std::get_if<std::int64_t>(&v->v))
    return std::unexpected(error(invalid_value(found_integer(*i), word).message));
  // Reached only by doubles: fractions, exponents, "-0" and integers beyond 64 bits.
  return std::unexpected(error(json::invalid_type(unexpected(*v), word).message));
}

Result<std::int64_t> Reader::signed_int(std::string_view word) {
  const int c = peek();
  if (c != '-' && !is_digit(static_cast<unsigned char>(c < 0 ? 0 : c))) return std::unexpected(invalid_type(word));
  auto v = number();
  if (!v) return std::unexpected(std::move(v.error()));
  if (const auto* i = std::get_if<std::int64_t>(&v->v)) return *i;
  if (const auto* u = std::get_if<std::uint64_t>(&v->v)) {
    // Example: 9223372036854775807 converts, while 9223372036854775808 is an invalid value.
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
  // Integers are converted, so one above 2^53 may round to the nearest double.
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
  // Each successful open raises depth_, which close_array or close_object lowers again.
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
