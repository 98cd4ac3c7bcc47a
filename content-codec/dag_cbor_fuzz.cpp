// Fuzz target for the canonical check and identifier parsing (libFuzzer entry point).
// Invariants: nothing crashes; bytes the check accepts re-encode to themselves and identify with
// the DAG-CBOR codec; every identifier text that parses prints a text that parses to the same
// identifier.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "content-codec/canonical.hpp"
#include "content-codec/dag_cbor.hpp"
#include "content-codec/profile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const content_codec::ByteView bytes(data, size);
  if (content_codec::verify_canonical(bytes)) {
    auto value = content_codec::decode_dag(bytes);
    if (!value) std::abort();
    auto again = content_codec::encode_dag(*value);
    if (!again || !std::ranges::equal(*again, bytes)) std::abort();
    auto cid = content_codec::cid_of_canonical(bytes);
    if (!cid || cid->codec != content_codec::kDagCborCodec) std::abort();
  }
  if (auto cid = content_codec::parse_cid(content_codec::as_chars(bytes))) {
    auto back = content_codec::parse_cid(cid->to_string());
    if (!back || *back != *cid) std::abort();
  }
  return 0;
}
