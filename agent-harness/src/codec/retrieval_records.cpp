/*
 * Typed decoding and encoding of retrieval chain nodes, with read failures reported as codec
 * decode errors.
 */
#include "agent-harness/src/codec/retrieval_records.hpp"

namespace agent_harness::codec {

CodecResult<RetrievalNode> decode_retrieval(ByteView bytes) {
  auto node = decode_record<RetrievalNode>(bytes);
  // A failed generic read becomes CodecError decode_failed, which carries the reader's error.
  if (!node) return std::unexpected(CodecError::decode_failed(std::move(node.error())));
  return std::move(*node);
}

CodecResult<Bytes> encode_retrieval(const RetrievalNode& node) { return encode_record(node); }

}  // namespace agent_harness::codec
