// platform/json/utf8 — whether bytes are UTF-8 (RFC 3629: shortest forms only, no surrogates,
// nothing above U+10FFFF).
//
// valid() picks, once per process, the widest check the processor runs: 32 bytes at a time
// with AVX2 (the lookup-table method of Keiser and Lemire, which classifies each byte by its
// own and its predecessor's nibbles), otherwise ASCII sixteen bytes at a time and each
// multi-byte sequence on its own.
#pragma once

#include <string_view>

namespace json::utf8 {

bool valid(std::string_view s);
// Copies s to d (s.size() bytes, nothing past them) and tells whether s is UTF-8: one pass
// over long texts instead of a check and a copy.
bool copy_valid(std::string_view s, char* d);

// The checks themselves, for tests. The _avx2 forms may only run where has_avx2() holds.
bool valid_portable(std::string_view s);
bool valid_avx2(std::string_view s);
bool copy_valid_avx2(std::string_view s, char* d);
bool has_avx2();

}  // namespace json::utf8
