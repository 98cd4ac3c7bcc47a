// Retrieval receipts: each bounded re-read of retained material leaves a chain node whose payload
// states which pointer was followed, which range of its material was returned out of how many
// bytes, the identifier of the returned bytes, and where each piece came from; its parents are
// the pointer and the retrieval events of the pieces.
#pragma once

#include <cstdint>
#include <vector>

#include "agent-frame/src/event/records.hpp"
#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/codec/typed_load.hpp"
#include "content-codec/records/record_table.hpp"

namespace agent_harness::codec {

using agent_frame::event::MerkleNode;
using agent_frame::event::Span;

// One piece of the returned bytes: the admitted event it was read from, the range taken from that
// event's material, and the retrieval event admitted for it.
struct RetrievalPart {
  Cid source;
  Span span;
  Cid event;
  friend bool operator==(const RetrievalPart&, const RetrievalPart&) = default;
};

struct RetrievalBody {
  Cid pointer;
  Span span;
  std::uint64_t total = 0;
  Cid payload;  // raw: the returned bytes
  std::vector<RetrievalPart> parts;
  friend bool operator==(const RetrievalBody&, const RetrievalBody&) = default;
};

using RetrievalNode = MerkleNode<RetrievalBody>;

constexpr auto codec_record(std::type_identity<RetrievalPart>) {
  using namespace declare;
  using P = RetrievalPart;
  return record<P>(field("source", &P::source), field("span", &P::span), field("event", &P::event));
}

constexpr auto codec_record(std::type_identity<RetrievalBody>) {
  using namespace declare;
  using B = RetrievalBody;
  return record<B>(field("pointer", &B::pointer), field("span", &B::span), field("total", &B::total),
                   field("payload", &B::payload, raw_link), field("parts", &B::parts));
}

// Typed read of a node's bytes alone (no load, no canonical check, no re-encoding; the record
// verifier does those): the node or CodecError Decode.
CodecResult<RetrievalNode> decode_retrieval(ByteView bytes);
CodecResult<Bytes> encode_retrieval(const RetrievalNode& node);

}  // namespace agent_harness::codec
