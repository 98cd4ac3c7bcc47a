// The identifier profile checks and the parsing of identifier texts.
#pragma once

#include <expected>
#include <string_view>

#include "content-codec/codec_error.hpp"

namespace content_codec {

// Profile: V1, the codec, multihash 0x1e, 32-byte digest; the first failing property decides the
// message of CodecError Profile.
std::expected<void, CodecError> check_dag_cbor_cid(const Cid& cid);
std::expected<void, CodecError> check_raw_cid(const Cid& cid);

// Any identifier text (multibase, a "/ipfs/" path, a 46-character "Qm" version-0 text), then the
// profile check. InvalidCid when the text is no identifier, Profile when it is one outside.
std::expected<Cid, CodecError> parse_dag_cbor_cid(std::string_view text);
std::expected<Cid, CodecError> parse_raw_cid(std::string_view text);
// The parse alone, without a profile check.
std::expected<Cid, CodecError> parse_cid(std::string_view text);

}  // namespace content_codec
