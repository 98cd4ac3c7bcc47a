// Canonical bytes and identities of the frame records.
//
// Every record is written as a definite-length canonical DAG-CBOR map of all its fields, keys in
// canonical order (shorter first, then bytewise), shortest heads, identifiers as tag-42 links,
// identifier sets as arrays in identifier order. An identity (event id, unit id, root id) is the
// DAG-CBOR identifier of the bytes its encoder writes; the bytes are hashed as written, without
// the canonical check. Encoders fail only when the output cannot grow (CodecError Encode).
#pragma once

#include <cstddef>
#include <expected>

#include "agent-frame/src/event/records.hpp"
#include "content-codec/codec_error.hpp"

namespace agent_frame::event {

using content_codec::Bytes;
using content_codec::CodecError;
template <class T>
using CodecResult = std::expected<T, CodecError>;

CodecResult<Bytes> encode_event(const EventNode& node);
CodecResult<Bytes> encode_packet(const PacketNode& node);
// The map of five identity fields, without depth and life.
CodecResult<Bytes> encode_derivation(const Derivation& d);
CodecResult<Bytes> encode_derivation(const RawUnit& unit);
// The transfer form: all seven entries.
CodecResult<Bytes> encode_raw_unit(const RawUnit& unit);
CodecResult<Bytes> encode_root(const RootEvent& root);

CodecResult<Cid> event_id(const EventNode& node);
CodecResult<Cid> unit_id(const Derivation& d);
CodecResult<Cid> unit_id(const RawUnit& unit);
CodecResult<Cid> root_id(const RootEvent& root);

}  // namespace agent_frame::event

namespace agent_frame {

// A decoded packet node is kept only with fewer than two parents; otherwise the number of its
// parents is the result and the node is dropped (packets form a chain).
std::expected<event::PacketNode, std::size_t> check_packet_parents(event::PacketNode node);
// The same rule for any decoded node whose parent set may hold at most one identifier.
template <class Node>
std::expected<Node, std::size_t> take_cid_set_result(Node node) {
  if (node.parents.size() > 1) return std::unexpected(node.parents.size());
  return node;
}

}  // namespace agent_frame
