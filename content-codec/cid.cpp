/*
 * Converts identifiers between the struct, the binary form of varints plus digest, and the text
 * form, and reads one binary identifier off the front of a buffer. read_cid_binary treats a bare
 * SHA-256 multihash header as V0 and otherwise requires version 1, reporting failures with the
 * fixed messages listed in the header. make_blake3_cid builds the V1 BLAKE3 identifiers that the
 * content layer hashes into.
 */
#include "content-codec/cid.hpp"

#include <cstring>

#include "content-codec/base_encodings.hpp"
#include "content-codec/varint.hpp"

namespace content_codec {

void Cid::append_binary(Bytes& out) const {
  // V0 writes neither version nor codec; its codec is implied.
  if (version == CidVersion::V1) {
    append_uvarint(out, 1);
    append_uvarint(out, codec);
  }
  append_uvarint(out, multihash_code);
  append_uvarint(out, digest_size);
  // Only the first digest_size bytes are written; the zeroed rest of the array is not part of the
  // binary form.
  out.insert(out.end(), digest.begin(), digest.begin() + digest_size);
}

Bytes Cid::to_binary() const {
  Bytes out;
  out.reserve(binary_size());
  append_binary(out);
  return out;
}

std::size_t Cid::binary_size() const {
  std::size_t n = uvarint_size(multihash_code) + uvarint_size(digest_size) + digest_size;
  // Example: a V1 identifier with codec 0x71, code 0x1e and a 32-byte digest gives 1 + 1 + 1 + 1 +
  // 32 = 36 bytes.
  if (version == CidVersion::V1) n += 1 + uvarint_size(codec);
  return n;
}

std::string Cid::to_string() const {
  const Bytes bin = to_binary();
  if (version == CidVersion::V0) return base58btc_encode(bin);
  return "b" + base32_encode(bin);
}

namespace {

std::expected<std::uint64_t, CidReadError> varint(ByteView& in) {
  auto v = read_uvarint(in);
  // Turns a varint failure into a CidReadError carrying the varint's error text.
  if (!v) return std::unexpected(CidReadError{std::string(varint_error_text(v.error()))});
  return *v;
}

}  // namespace

std::expected<CidPrefix, CidReadError> read_cid_binary(ByteView bytes) {
  ByteView in = bytes;
  auto version = varint(in);
  if (!version) return std::unexpected(version.error());
  auto codec = varint(in);
  if (!codec) return std::unexpected(codec.error());
  Cid cid;
  // The first two varints, read as version and codec, double as a V0 multihash header: 0x12
  // (SHA-256) followed by 0x20 (32 bytes) takes the V0 path, which needs 32 more bytes.
  if (*version == kSha256Code && *codec == 0x20) {
    if (in.size() < 32) return std::unexpected(CidReadError{"failed to fill whole buffer"});
    cid.version = CidVersion::V0;
    cid.codec = kDagPbCodec;
    cid.multihash_code = kSha256Code;
    cid.digest_size = 32;
    std::memcpy(cid.digest.data(), in.data(), 32);
    in = in.subspan(32);
    // consumed ends at the last digest byte, 34 for V0; any later bytes are left for the caller.
    return CidPrefix{cid, bytes.size() - in.size()};
  }
  if (*version == 0) return std::unexpected(CidReadError{"CIDv0 cannot be specified in CIDv1 format"});
  if (*version != 1) return std::unexpected(CidReadError{"Unrecognized CID version"});
  // Failures in the multihash code or size, including a size over 64 or beyond the remaining
  // bytes, all collapse into this single message.
  const CidReadError multihash{"Failed to parse multihash"};
  auto code = read_uvarint(in);
  if (!code) return std::unexpected(multihash);
  auto size = read_uvarint(in);
  if (!size || *size > kMaxDigestSize || in.size() < *size) return std::unexpected(multihash);
  cid.version = CidVersion::V1;
  cid.codec = *codec;
  cid.multihash_code = *code;
  // The cast keeps the value, since *size is at most 64 here.
  cid.digest_size = static_cast<std::uint8_t>(*size);
  if (*size > 0) std::memcpy(cid.digest.data(), in.data(), *size);
  in = in.subspan(*size);
  return CidPrefix{cid, bytes.size() - in.size()};
}

// Only the first 32 digest bytes are set; the remaining bytes stay zero, as the defaulted ordering
// and equality require.
Cid make_blake3_cid(std::uint64_t codec, const std::array<std::uint8_t, 32>& digest) {
  Cid cid;
  cid.version = CidVersion::V1;
  cid.codec = codec;
  cid.multihash_code = kBlake3Code;
  cid.digest_size = 32;
  std::memcpy(cid.digest.data(), digest.data(), 32);
  return cid;
}

}  // namespace content_codec
