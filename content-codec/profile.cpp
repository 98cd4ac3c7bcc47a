/*
 * Parses identifier texts into Cids and checks them against a profile of CIDv1, an expected codec,
 * the BLAKE3 multihash and a fixed digest size. check_profile tests these properties in that order
 * and returns at the first failure, so its message names only that one. parse_cid strips any path
 * up to "/ipfs/", reads a 46-character "Qm" text as bare base58btc and anything else as multibase,
 * then reads the binary identifier. The typed parse functions run parse_cid and then the matching
 * profile check.
 */
#include "content-codec/profile.hpp"

#include <fmt/format.h>

#include "content-codec/base_encodings.hpp"
#include "content-codec/multibase.hpp"

namespace content_codec {

namespace {

std::expected<void, CodecError> check_profile(const Cid& cid, std::uint64_t codec, std::string_view codec_name) {
  if (cid.version != CidVersion::V1) return std::unexpected(CodecError::profile("expected CIDv1, got V0"));
  if (cid.codec != codec) {
    return std::unexpected(CodecError::profile(fmt::format("expected {} codec 0x{:x}, got 0x{:x}", codec_name, codec, cid.codec)));
  }
  if (cid.multihash_code != kBlake3Code) {
    return std::unexpected(
        CodecError::profile(fmt::format("expected BLAKE3 multihash 0x{:x}, got 0x{:x}", kBlake3Code, cid.multihash_code)));
  }
  if (cid.digest_size != kProfileDigestSize) {
    return std::unexpected(CodecError::profile(
        fmt::format("expected a {}-byte digest, got {} bytes", kProfileDigestSize, cid.digest_size)));
  }
  return {};
}

}  // namespace

std::expected<void, CodecError> check_dag_cbor_cid(const Cid& cid) { return check_profile(cid, kDagCborCodec, "dag-cbor"); }
std::expected<void, CodecError> check_raw_cid(const Cid& cid) { return check_profile(cid, kRawCodec, "raw"); }

std::expected<Cid, CodecError> parse_cid(std::string_view text) {
  // 6 is the length of "/ipfs/", so only what follows its first occurrence is parsed.
  if (auto at = text.find("/ipfs/"); at != std::string_view::npos) text.remove_prefix(at + 6);
  if (text.size() < 2) return std::unexpected(CodecError::invalid_cid("Input too short"));
  std::optional<Bytes> bytes;
  // A version-0 text carries no multibase prefix: 46 characters starting with "Qm" are read whole
  // as base58btc, while anything else goes to multibase, where 'Q' is no known prefix.
  if (text.size() == 46 && text.starts_with("Qm")) {
    bytes = radix_decode(text, kBase58Btc, false);
  } else {
    bytes = multibase_decode(text);
  }
  if (!bytes) return std::unexpected(CodecError::invalid_cid("Failed to parse multihash"));
  auto cid = read_cid_binary(*bytes);
  // The binary reader's message is passed on unchanged.
  if (!cid) return std::unexpected(CodecError::invalid_cid(cid.error().message));
  return cid->cid;
}

std::expected<Cid, CodecError> parse_dag_cbor_cid(std::string_view text) {
  auto cid = parse_cid(text);
  if (!cid) return cid;
  if (auto c = check_dag_cbor_cid(*cid); !c) return std::unexpected(std::move(c.error()));
  return cid;
}

std::expected<Cid, CodecError> parse_raw_cid(std::string_view text) {
  auto cid = parse_cid(text);
  if (!cid) return cid;
  if (auto c = check_raw_cid(*cid); !c) return std::unexpected(std::move(c.error()));
  return cid;
}

}  // namespace content_codec
