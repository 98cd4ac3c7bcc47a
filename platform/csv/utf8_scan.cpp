/*
 * Finds the first ill-formed UTF-8 sequence in a byte string, and makes a copy in which each
 * ill-formed part becomes U+FFFD. sequence_at checks the single sequence at one index: it reads
 * the lead byte to decide the sequence length and the allowed range of the second byte. utf8_fault
 * walks the input with sequence_at and skips eight-byte words that are all ASCII. utf8_lossy
 * copies each run of well-formed bytes as it is and writes one replacement for each fault.
 */
#include "platform/csv/utf8_scan.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace csv {

std::string Utf8Fault::text() const {
  // A zero length means the input ended partway through a sequence, not that a bad byte was found.
  if (length == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", length, valid_up_to);
}

namespace {

// Length of the well-formed sequence at `i`, or the fault there (valid_up_to left to the caller).
// Returns 0 with `fault_len` set when the bytes at `i` are ill-formed.
std::size_t sequence_at(const unsigned char* p, std::size_t n, std::size_t i, std::size_t& fault_len) {
  unsigned char b = p[i];
  std::size_t need;
  // The second byte's range is narrowed to exclude overlong forms (E0, F0), surrogates (ED) and
  // code points above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b < 0x80) return 1;
  // C0, C1, F5 to FF and stray continuation bytes 80 to BF all fall through to the one-byte fault.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    fault_len = 1;
    return 0;
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= n) {
      fault_len = 0;  // input ends inside the sequence
      return 0;
    }
    unsigned char c = p[i + k];
    // Only the byte right after the lead uses the narrowed range; every later continuation byte
    // must be in 80 to BF.
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) {
      // The fault covers the lead and the good continuations before byte k, not byte k itself. For
      // example, with E0 80, 80 is below A0, so k is 1 and the length is 1, and 80 is then checked
      // as a lead of its own.
      fault_len = k;
      return 0;
    }
  }
  return need;
}

bool ascii_block(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  // A word has no byte with its top bit set only when all eight bytes are ASCII; memcpy avoids any
  // alignment need.
  return (w & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::optional<Utf8Fault> utf8_fault(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    if (i + 8 <= n && ascii_block(p + i)) {
      i += 8;
      continue;
    }
    std::size_t fault_len = 0;
    std::size_t len = sequence_at(p, n, i, fault_len);
    // i is the count of well-formed bytes before the fault, so it becomes valid_up_to.
    if (len == 0) return Utf8Fault{i, fault_len};
    i += len;
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0, run = 0;
  while (i < n) {
    std::size_t fault_len = 0;
    std::size_t len = sequence_at(p, n, i, fault_len);
    if (len != 0) {
      i += len;
      continue;
    }
    // Flushes the well-formed bytes since the last fault, [run, i), before the replacement.
    out.append(bytes.substr(run, i - run));
    out.append("\xEF\xBF\xBD");
    // A truncated tail is replaced once and ends the scan; for example, "a\xE2\x82" gives "a"
    // followed by U+FFFD.
    i += fault_len == 0 ? n - i : fault_len;
    run = i;
  }
  out.append(bytes.substr(run));
  return out;
}

}  // namespace csv
