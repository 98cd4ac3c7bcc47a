// Finding the first ill-formed UTF-8 sequence in a byte string (RFC 3629; surrogates, overlong
// forms and code points above U+10FFFF are ill-formed).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace csv {

struct Utf8Fault {
  std::size_t valid_up_to;  // bytes before the fault, all well-formed
  std::size_t length;       // bytes of the maximal ill-formed subpart; 0 when the input ends inside a sequence
  // "invalid utf-8 sequence of {length} bytes from index {valid_up_to}", or
  // "incomplete utf-8 byte sequence from index {valid_up_to}".
  std::string text() const;
};

// The first fault, or nothing when the whole input is well-formed.
std::optional<Utf8Fault> utf8_fault(std::string_view bytes);

// The input with every maximal ill-formed subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace csv
