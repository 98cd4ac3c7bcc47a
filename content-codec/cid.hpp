// Content identifiers: version, codec, multihash code, digest size and digest.
//
// The system creates only version-1 identifiers with the BLAKE3-256 multihash (code 0x1e, 32-byte
// digest) and codec 0x71 (canonical DAG-CBOR record bytes) or 0x55 (raw material bytes). Other
// identifiers can still be read from bytes and texts; the profile checks (profile.hpp) refuse them.
//
// Identifiers order field by field: version (V0 first), codec, multihash code, digest size, then
// the digest bytes as unsigned bytes. Every identifier set and identifier-keyed map uses it.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <set>
#include <string>

#include "content-codec/bytes.hpp"

namespace content_codec {

inline constexpr std::uint64_t kDagCborCodec = 0x71;
inline constexpr std::uint64_t kRawCodec = 0x55;
inline constexpr std::uint64_t kDagPbCodec = 0x70;
inline constexpr std::uint64_t kBlake3Code = 0x1e;
inline constexpr std::uint64_t kSha256Code = 0x12;
inline constexpr std::size_t kMaxDigestSize = 64;
inline constexpr std::size_t kProfileDigestSize = 32;

enum class CidVersion : std::uint8_t { V0 = 0, V1 = 1 };

struct Cid {
  CidVersion version = CidVersion::V1;
  std::uint64_t codec = 0;
  std::uint64_t multihash_code = 0;
  std::uint8_t digest_size = 0;
  // The first digest_size bytes are the digest; the rest stay zero so that the defaulted order
  // and equality compare exactly the digest bytes.
  std::array<std::uint8_t, kMaxDigestSize> digest{};

  friend auto operator<=>(const Cid&, const Cid&) = default;
  friend bool operator==(const Cid&, const Cid&) = default;

  ByteView digest_bytes() const { return {digest.data(), digest_size}; }

  // Binary form: for V1 the varints of version, codec, multihash code and digest size, then the
  // digest (36 bytes for the profile); for V0 the multihash alone.
  void append_binary(Bytes& out) const;
  Bytes to_binary() const;
  std::size_t binary_size() const;

  // Text form: "b" and unpadded lower-case base32 of the binary form for V1; the base58 (Bitcoin
  // alphabet) of the binary form, without prefix, for V0.
  std::string to_string() const;
};

using CidSet = std::set<Cid>;

// A failure to read a binary identifier; `message` is one of "failed to fill whole buffer",
// "Failed to decode unsigned varint format", "CIDv0 cannot be specified in CIDv1 format",
// "Unrecognized CID version", "Failed to parse multihash".
struct CidReadError {
  std::string message;
};

struct CidPrefix {
  Cid cid;
  std::size_t consumed = 0;  // bytes of the input that the identifier took
};

// Reads one binary identifier from the front of `bytes`; bytes after it are left alone.
std::expected<CidPrefix, CidReadError> read_cid_binary(ByteView bytes);

// A version-1 identifier over a 32-byte digest with the BLAKE3 multihash code.
Cid make_blake3_cid(std::uint64_t codec, const std::array<std::uint8_t, 32>& digest);

}  // namespace content_codec
