// libFuzzer target for the journal node decoder: any input decodes to a node that writes again,
// or fails with one Decode error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "agent-harness/src/session/node_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto node = agent_harness::session::decode_journal_record(content_codec::ByteView(data, size));
  if (node) {
    if (!agent_harness::codec::encode_journal_node(*node)) std::abort();
  } else if (node.error().kind != content_codec::CodecError::Kind::Decode) {
    std::abort();
  }
  return 0;
}
