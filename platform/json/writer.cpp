#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/json/json.hpp"
#include "platform/json/scan.hpp"

namespace json {

namespace {

// Escape of each byte: 0 copied, 'u' as \u00xx, otherwise the letter after the backslash.
constexpr std::array<char, 256> kEscape = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

void write_value(std::string& out, const Value& value) {
  struct Write {
    std::string& out;
    void operator()(const Null&) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::uint64_t u) const {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, u);
      out.append(buf, r.ptr);
    }
    void operator()(std::int64_t i) const {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, i);
      out.append(buf, r.ptr);
    }
    void operator()(double d) const { write_float(out, d); }
    void operator()(const std::string& s) const { write_string(out, s); }
    void operator()(const Array& a) const {
      out.push_back('[');
      bool first = true;
      for (const Value& v : a) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, v);
      }
      out.push_back(']');
    }
    void operator()(const Object& o) const {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, v] : o) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, k);
        out.push_back(':');
        write_value(out, v);
      }
      out.push_back('}');
    }
  };
  std::visit(Write{out}, value.v);
}

}  // namespace

// Two passes: the first sums what the escapes add, so that the second writes the text into
// room of its exact size (and sixteen bytes more, so plain text moves in blocks).
void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  std::size_t extra = 0;
  for (const char* p = scan::next_special(begin, end); p != end; p = scan::next_special(p + 1, end))
    extra += kEscape[static_cast<unsigned char>(*p)] == 'u' ? 5 : 1;
  const std::size_t start = out.size();
  const std::size_t size = s.size() + extra + 2;
  constexpr std::size_t kSlack = 16;
  out.resize_and_overwrite(start + size + kSlack, [&](char* buf, std::size_t) {
    char* d = buf + start;
    *d++ = '"';
    const char* p = begin;
    for (;;) {
#if defined(__SSE2__)
      while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        if (const int mask = scan::special_mask(v)) {
          const int k = __builtin_ctz(static_cast<unsigned>(mask));
          p += k;
          d += k;
          goto escape;
        }
        p += 16;
        d += 16;
      }
#endif
      while (p < end && !scan::special(*p)) *d++ = *p++;
      if (p == end) break;
#if defined(__SSE2__)
    escape:
#endif
      const auto b = static_cast<unsigned char>(*p++);
      const char e = kEscape[b];
      *d++ = '\\';
      if (e == 'u') {
        *d++ = 'u';
        *d++ = '0';
        *d++ = '0';
        *d++ = kHex[b >> 4];
        *d++ = kHex[b & 0xF];
      } else {
        *d++ = e;
      }
    }
    *d++ = '"';
    return start + size;
  });
}

// Shortest round-trip digits, laid out plain when the decimal exponent of the first digit is
// within [-5, 15] (always with a fractional digit), in exponent form ("1e+16", "1.5e-7") otherwise.
// A value that is not finite has no JSON form and is written as null.
void write_float(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  // sci is "[-]D[.DDD]e±XX".
  std::size_t i = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    i = 1;
  }
  const std::size_t epos = sci.find('e');
  std::string_view mantissa = sci.substr(i, epos - i);
  char digits[24];
  std::size_t n = 0;
  for (char c : mantissa)
    if (c != '.') digits[n++] = c;
  int exponent = 0;
  std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, n);
    } else {
      const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
      if (n <= whole) {
        out.append(digits, n);
        out.append(whole - n, '0');
        out += ".0";
      } else {
        out.append(digits, whole);
        out.push_back('.');
        out.append(digits + whole, n - whole);
      }
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, n - 1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  char eb[8];
  auto er = std::to_chars(eb, eb + sizeof eb, exponent < 0 ? -exponent : exponent);
  out.append(eb, er.ptr);
}

std::string write(const Value& value) {
  std::string out;
  out.reserve(128);
  write_value(out, value);
  return out;
}

void write(std::string& out, const Value& value) { write_value(out, value); }

}  // namespace json
