// Multibase: a text whose first character names the encoding of the rest.
//
// Accepted prefixes: U+0000 identity, 0 base2, 7 base8, 9 base10, f/F base16, b/B base32,
// c/C base32 padded, v/V base32hex, t/T base32hex padded, h z-base-32, k/K base36, R base45,
// z base58 (Bitcoin), Z base58 (Flickr), m base64, M base64 padded, u base64url, U base64url
// padded, U+1F680 base256emoji.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "content-codec/bytes.hpp"

namespace content_codec {

// The decoded bytes, or nothing for an unknown prefix or a rest that does not decode.
std::optional<Bytes> multibase_decode(std::string_view text);

}  // namespace content_codec
