// Canonical forms of frame records as the Python layer reads and writes them: the write entries,
// the typed readers of given bytes (canonical check, typed read, re-encoding comparison), and the
// key, word and missing-field services of the canonical readers. All of them run the record
// descriptions of agent-frame/src/event/records.hpp, so every copy writes the same bytes.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "agent-frame/src/event/encode.hpp"
#include "agent-frame/src/event/records.hpp"
#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/codec/journal_records.hpp"
#include "content-codec/codec_error.hpp"
#include "content-codec/records/cbor_reader.hpp"
#include "content-codec/records/reader_error.hpp"

namespace agent_harness_py::codec {

namespace ev = agent_frame::event;
using agent_harness::codec::ReaderError;
using agent_harness::codec::ReadResult;
using content_codec::ByteView;
using content_codec::Bytes;
using content_codec::CodecError;

// Write entries: the record's canonical bytes, or CodecError Encode.
std::expected<Bytes, CodecError> encode_event(const ev::EventNode& node);
std::expected<Bytes, CodecError> write_event_node(const ev::EventNode& node);
// The transfer form of a unit, all seven entries.
std::expected<Bytes, CodecError> encode_raw_unit(const ev::RawUnit& unit);
std::expected<Bytes, CodecError> write_raw_unit(const ev::RawUnit& unit);
std::expected<Bytes, CodecError> reencode_raw_unit(const ev::RawUnit& unit);
// A journal node: map of parents and payload, the payload as the journal record writer gives it.
std::expected<Bytes, CodecError> encode_journal_node(const agent_harness::codec::JournalNode& node);
std::expected<Bytes, CodecError> write_journal_node(const agent_harness::codec::JournalNode& node);

// Given bytes: canonical check (Decode / Encode / NotCanonical), typed read (Decode with the
// reader's fault), re-encoding compared with the input (RoundTrip).
std::expected<ev::EventNode, CodecError> event_node_from_canonical(ByteView bytes);
std::expected<ev::RawUnit, CodecError> raw_unit_from_canonical(ByteView bytes);

// Key matchers: the field's index in declaration order, or the "unknown field" fault.
ReadResult<std::size_t> match_event_body_key(std::string_view key);
ReadResult<std::size_t> match_raw_unit_key(std::string_view key);
// Word matchers: the variant's index in declaration order, or the "unknown variant" fault.
ReadResult<std::size_t> match_event_kind_word(std::string_view word);
ReadResult<std::size_t> match_origin_word(std::string_view word);
ReadResult<std::size_t> match_event_kind_word_json(std::string_view word);
ReadResult<std::size_t> match_origin_word_json(std::string_view word);

// "missing field `{}`".
ReaderError missing_field(std::string_view name);
ReaderError missing_root();
ReaderError missing_origin();
ReaderError missing_kind();
ReaderError missing_seq();
ReaderError missing_sources();
ReaderError missing_depth();
ReaderError missing_span();
ReaderError missing_life();

// One text item (a map key or a variant name), checked for UTF-8.
ReadResult<std::string> read_identifier_cbor(agent_harness::codec::Reader& r);

}  // namespace agent_harness_py::codec
