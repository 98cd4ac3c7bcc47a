// Percent-encoding and -decoding of URL parts, with the encode sets of the URL Standard.
#pragma once

#include <string>
#include <string_view>

namespace url {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Whether the code point `c` is in `set` (every code point above U+007E is).
bool in_encode_set(char32_t c, EncodeSet set);
// Appends the UTF-8 bytes of `c`, each as "%XX" (upper-case hex) when `c` is in `set`.
void append_encoded(std::string& out, char32_t c, EncodeSet set);
// The bytes of `input` with every "%XX" (two hex digits) replaced by its byte.
std::string percent_decode(std::string_view input);

}  // namespace url
