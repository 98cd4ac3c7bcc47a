#include <array>
#include <bit>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/csv/csv.hpp"
#include "platform/text/utf8.hpp"
#include "platform/os/error_text.hpp"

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

StreamReader::StreamReader(Source source, std::size_t block) : source_(std::move(source)), buffer_(block, '\0') {}

// Makes room and reads more: the unread bytes move to the front, the buffer doubles when they fill
// more than half of it, and the rest is filled from the source (to its end, if it ends first). A
// record that needed more is parsed again from its start, so each retry sees at least twice the
// bytes of the one before, or the end: the work stays linear in the input.
std::expected<void, Error> StreamReader::refill() {
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    base_ += pos_;
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ * 2 > buffer_.size()) buffer_.resize(buffer_.size() * 2);
  while (end_ < buffer_.size()) {
    auto got = source_(buffer_.data() + end_, buffer_.size() - end_);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) {
      at_eof_ = true;
      break;
    }
    end_ += *got;
  }
  return {};
}

// One record from the unread bytes, or the news that it needs more of them (nothing is kept of a
// record that needs more). A byte whose meaning depends on the next one (a carriage return, a
// quote inside a quoted field) is decided only when the next byte or the end is in view.
StreamReader::Step StreamReader::parse_one() {
  const char* p = buffer_.data();
  const std::size_t n = end_;
  const bool eof = at_eof_;
  std::size_t r = pos_;
  std::uint64_t line = line_;
  if (!started_) {
    if (n - r < 3 && !eof) return Step::NeedMore;
    if (n - r >= 3 && p[r] == '\xEF' && p[r + 1] == '\xBB' && p[r + 2] == '\xBF') r += 3;
    started_ = true;
    pos_ = r;
  }
  // Blank lines between records are passed over.
  while (r < n && (p[r] == '\n' || p[r] == '\r')) {
    if (p[r] == '\r' && r + 1 >= n && !eof) return Step::NeedMore;
    r += (p[r] == '\r' && r + 1 < n && p[r + 1] == '\n') ? 2 : 1;
    ++line;
  }
  if (r >= n) {
    if (!eof) return Step::NeedMore;
    pos_ = r;
    line_ = line;
    return Step::End;
  }
  start_byte_ = base_ + r;
  start_line_ = line;
  record_.clear();
  ends_.clear();
  while (true) {
    if (r < n && p[r] == '"') {
      ++r;
      bool open_to_end = false;
      while (true) {
        const char* q = static_cast<const char*>(std::memchr(p + r, '"', n - r));
        std::size_t stop = q ? static_cast<std::size_t>(q - p) : n;
        if (!q && !eof) return Step::NeedMore;
        for (std::size_t i = r; i < stop; ++i) {
          if (p[i] == '\n') {
            ++line;
          } else if (p[i] == '\r') {
            if (i + 1 >= n && !eof) return Step::NeedMore;
            if (!(i + 1 < n && p[i + 1] == '\n')) ++line;
          }
        }
        record_.append(p + r, stop - r);
        r = stop;
        if (r >= n) {  // a quoted field still open at the end of the input ends there
          open_to_end = true;
          break;
        }
        if (r + 1 >= n && !eof) return Step::NeedMore;
        if (r + 1 < n && p[r + 1] == '"') {  // a doubled quote is one quote
          record_ += '"';
          r += 2;
          continue;
        }
        ++r;  // the closing quote
        break;
      }
      if (open_to_end) {
        ends_.push_back(record_.size());
        break;
      }
    }
    const std::size_t from = r;
    r = field_end(p, r, n);
    if (r >= n && !eof) return Step::NeedMore;
    record_.append(p + from, r - from);
    ends_.push_back(record_.size());
    if (r >= n) break;
    if (p[r] == ',') {
      ++r;
      continue;
    }
    if (p[r] == '\r' && r + 1 >= n && !eof) return Step::NeedMore;
    r += (p[r] == '\r' && r + 1 < n && p[r + 1] == '\n') ? 2 : 1;
    ++line;
    break;
  }
  pos_ = r;
  line_ = line;
  return Step::Record;
}

std::expected<void, Error> StreamReader::check_record(std::uint64_t line, std::uint64_t byte) const {
  const std::size_t count = ends_.size();
  if (records_ > 0 && count != width_)
    return std::unexpected(Error{fmt::format(
        "CSV error: record {} (line: {}, byte: {}): found record with {} fields, but the previous record has {} fields",
        records_, line, byte, count, width_)});
  if (!all_ascii(record_)) {
    for (std::size_t f = 0; f < count; ++f) {
      if (auto fault = text::check_utf8(field(f)))
        return std::unexpected(Error{fmt::format("CSV parse error: record {} (line {}, field: {}, byte: {}): {}",
                                                 records_, line, f, byte, fault->text())});
    }
  }
  return {};
}

std::expected<bool, Error> StreamReader::next() {
  try {
    while (true) {
      switch (parse_one()) {
        case Step::NeedMore:
          if (auto r = refill(); !r) return std::unexpected(std::move(r.error()));
          continue;
        case Step::End:
          return false;
        case Step::Record:
          break;
      }
      if (auto r = check_record(start_line_, start_byte_); !r) return std::unexpected(std::move(r.error()));
      if (records_ == 0) width_ = ends_.size();
      ++records_;
      return true;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{os::error_text(ENOMEM)});
  } catch (const std::length_error&) {
    return std::unexpected(Error{os::error_text(ENOMEM)});
  }
}

std::expected<Records, Error> read(std::string text) {
  std::size_t at = 0;
  StreamReader reader([&](char* buffer, std::size_t capacity) -> std::expected<std::size_t, Error> {
    std::size_t n = std::min(capacity, text.size() - at);
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  }, std::max<std::size_t>(64, std::min<std::size_t>(text.size() + 1, std::size_t{1} << 20)));
  Records out;
  while (true) {
    auto more = reader.next();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    out.width_ = reader.width();
    for (std::size_t f = 0; f < reader.size(); ++f) {
      out.bytes_ += reader.field(f);
      out.ends_.push_back(out.bytes_.size());
    }
  }
  return out;
}

}  // namespace csv
