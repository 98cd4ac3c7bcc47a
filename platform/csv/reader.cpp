#include <array>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "platform/csv/csv.hpp"
#include "platform/text/utf8.hpp"
#include "platform/os/error_text.hpp"
#include "platform/os/read_file.hpp"

namespace csv {

namespace {

bool all_ascii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

// Bytes that end an unquoted field.
constexpr std::array<bool, 256> kFieldEnd = [] {
  std::array<bool, 256> t{};
  t[','] = t['\n'] = t['\r'] = true;
  return t;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// High bit set in each byte of `w` equal to `b`; exact up to and including the lowest such byte.
constexpr std::uint64_t bytes_equal(std::uint64_t w, unsigned char b) {
  std::uint64_t x = w ^ (kOnes * b);
  return (x - kOnes) & ~x & kHighs;
}

// High bit set in exactly the bytes of `w` equal to `b`.
constexpr std::uint64_t bytes_equal_exact(std::uint64_t w, unsigned char b) {
  constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
  std::uint64_t x = w ^ (kOnes * b);
  return ~(((x & kLows) + kLows) | x | kLows);
}

// How many bytes are a delimiter or a line-break byte: a bound on the number of fields, less one.
std::size_t separator_count(const char* p, std::size_t n) {
  std::size_t count = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    std::uint64_t m = bytes_equal_exact(w, ',') | bytes_equal_exact(w, '\n') | bytes_equal_exact(w, '\r');
    count += static_cast<std::size_t>(((m >> 7) * kOnes) >> 56);  // the sum of the eight 0/1 bytes
  }
  for (; i < n; ++i) count += kFieldEnd[static_cast<unsigned char>(p[i])];
  return count;
}

// The first position at or after `r` holding a byte that ends an unquoted field, or `n`.
std::size_t field_end(const char* p, std::size_t r, std::size_t n) {
  for (; r + 8 <= n; r += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + r, 8);
    if (std::uint64_t m = bytes_equal(w, ',') | bytes_equal(w, '\n') | bytes_equal(w, '\r'))
      return r + static_cast<std::size_t>(std::countr_zero(m) >> 3);
  }
  while (r < n && !kFieldEnd[static_cast<unsigned char>(p[r])]) ++r;
  return r;
}

}  // namespace

// One pass over the text. Fields are unquoted in place: the write cursor never passes the read
// cursor, because every byte written was read at or after the place it is written to.
class Parser {
 public:
  explicit Parser(std::string input) { out_.bytes_ = std::move(input); }

  std::expected<Records, Error> run() {
    char* p = out_.bytes_.data();
    const std::size_t n = out_.bytes_.size();
    std::size_t r = 0, w = 0;
    std::uint64_t line = 1, record = 0;
    // Every field ends at a delimiter, a line break or the end of the input, so this bound holds
    // and the offsets are never moved while they grow.
    const std::size_t bound = separator_count(p, n) + 1;
    out_.wide_ = n > UINT32_MAX;
    if (out_.wide_)
      out_.ends64_.reserve(bound);
    else
      out_.ends32_.reserve(bound);
    if (n >= 3 && p[0] == '\xEF' && p[1] == '\xBB' && p[2] == '\xBF') r = 3;

    while (true) {
      // Blank lines between records are passed over.
      while (r < n && (p[r] == '\n' || p[r] == '\r')) {
        r += (p[r] == '\r' && r + 1 < n && p[r + 1] == '\n') ? 2 : 1;
        ++line;
      }
      if (r >= n) break;
      const std::size_t start_byte = r, start_write = w, first_field = out_.fields();
      const std::uint64_t start_line = line;
      bool end = false;
      while (!end) {
        if (r < n && p[r] == '"') {
          ++r;
          while (true) {
            const char* q = static_cast<const char*>(std::memchr(p + r, '"', n - r));
            std::size_t stop = q ? static_cast<std::size_t>(q - p) : n;
            for (std::size_t i = r; i < stop; ++i)
              if (p[i] == '\n' || (p[i] == '\r' && !(i + 1 < n && p[i + 1] == '\n'))) ++line;
            std::memmove(p + w, p + r, stop - r);
            w += stop - r;
            r = stop;
            if (r >= n) {
              end = true;  // a quoted field still open at the end of the input ends there
              break;
            }
            if (r + 1 < n && p[r + 1] == '"') {  // a doubled quote is one quote
              p[w++] = '"';
              r += 2;
              continue;
            }
            ++r;  // the closing quote
            break;
          }
          if (end) {
            push_end(w);
            break;
          }
        }
        const std::size_t from = r;
        r = field_end(p, r, n);
        if (w != from) std::memmove(p + w, p + from, r - from);
        w += r - from;
        push_end(w);
        if (r >= n) {
          end = true;
        } else if (p[r] == ',') {
          ++r;
        } else {
          r += (p[r] == '\r' && r + 1 < n && p[r + 1] == '\n') ? 2 : 1;
          ++line;
          end = true;
        }
      }

      const std::size_t count = out_.fields() - first_field;
      if (record == 0) {
        out_.width_ = count;
      } else if (count != out_.width_) {
        return std::unexpected(Error{fmt::format(
            "CSV error: record {} (line: {}, byte: {}): found record with {} fields, but the previous record has {} fields",
            record, start_line, start_byte, count, out_.width_)});
      }
      std::string_view written(p + start_write, w - start_write);
      if (!all_ascii(written)) {
        for (std::size_t f = 0; f < count; ++f) {
          std::uint64_t b = f + first_field == 0 ? 0 : out_.end_of(f + first_field - 1);
          std::string_view field(p + b, out_.end_of(f + first_field) - b);
          if (auto fault = text::check_utf8(field))
            return std::unexpected(Error{fmt::format("CSV parse error: record {} (line {}, field: {}, byte: {}): {}",
                                                     record, start_line, f, start_byte, fault->text())});
        }
      }
      ++record;
    }
    out_.bytes_.resize(w);
    return std::move(out_);
  }

 private:
  void push_end(std::size_t w) {
    if (out_.wide_)
      out_.ends64_.push_back(w);
    else
      out_.ends32_.push_back(static_cast<std::uint32_t>(w));
  }

  Records out_;
};

std::expected<Records, Error> read(std::string input) { return Parser(std::move(input)).run(); }

std::expected<Records, Error> read_file(const std::string& path) {
  auto input = os::read_file(path);
  if (!input) return std::unexpected(Error{os::error_text(input.error())});
  return read(std::move(*input));
}

}  // namespace csv
