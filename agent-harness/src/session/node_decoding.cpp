/*
 * Decodes one journal node through the codec's record reader and rewraps any reader fault as a
 * CodecError Decode carrying that fault.
 */
#include "agent-harness/src/session/node_decoding.hpp"

namespace agent_harness::session {

codec::CodecResult<JournalNode> decode_journal_record(content_codec::ByteView bytes) {
  auto node = codec::decode_record<JournalNode>(bytes);
  if (!node) return std::unexpected(content_codec::CodecError::decode_failed(std::move(node.error())));
  return std::move(*node);
}

}  // namespace agent_harness::session
