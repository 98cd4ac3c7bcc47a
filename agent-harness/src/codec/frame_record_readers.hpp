// Store readers of the frame records a session holds: event nodes and root events, each loaded by
// identifier with the digest check, checked for canonical form, read with its typed reader and
// required to re-encode to the stored bytes.
#pragma once

#include "agent-frame/src/event/records.hpp"
#include "agent-harness/src/codec/typed_load.hpp"

namespace agent_harness::codec {

HarnessResult<agent_frame::event::EventNode> decode_event(const store::RecordStore& store, const Cid& cid);
HarnessResult<agent_frame::event::RootEvent> decode_root(const store::RecordStore& store, const Cid& cid);

// Canonical bytes of an event node and of a packet node, as the frame encoders write them.
CodecResult<Bytes> encode_event(const agent_frame::event::EventNode& node);
CodecResult<Bytes> encode_packet(const agent_frame::event::PacketNode& node);

// Reader pieces over the frame records' descriptions, for the kernel's unit verification and the
// record verifier.
ReadResult<agent_frame::event::Span> read_span(Reader& reader);
WriteResult write_span(const agent_frame::event::Span& span, Bytes& out);
ReadResult<agent_frame::event::VerdictClass> read_verdict_class(Reader& reader);
// Field index in declaration order, or Msg "unknown field `{}`, expected {}".
ReadResult<std::size_t> match_derivation_key(std::string_view key);
ReadResult<std::size_t> match_event_body_key(std::string_view key);
// Variant index in declaration order, or Msg "unknown variant `{}`, expected {}".
ReadResult<std::size_t> match_event_kind_variant(std::string_view word);
ReadResult<std::size_t> match_origin_variant(std::string_view word);

}  // namespace agent_harness::codec
