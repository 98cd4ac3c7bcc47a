// Value readers of the JSON forms of the Python layer, over the system's JSON reader: unsigned
// integers of a named range, booleans, texts, text sets, identifiers of either profile,
// identifier sets, enumeration words and any JSON value. Each takes the reader before a value
// and gives the value or a JSON error; an identifier that does not parse carries the codec
// error's text, positioned right after its string.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "agent-frame/src/event/records.hpp"
#include "content-codec/cid.hpp"
#include "content-codec/codec_error.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"

namespace agent_harness_py::codec {

using content_codec::Cid;
using content_codec::CidSet;
using StringSet = std::set<std::string>;

json::Result<std::uint64_t> read_u64_json(json::Reader& r);
json::Result<std::uint32_t> read_u32_json(json::Reader& r);
json::Result<std::uint64_t> read_usize_json(json::Reader& r);
json::Result<bool> read_bool_json(json::Reader& r);
json::Result<std::string> read_string_json(json::Reader& r);
json::Result<StringSet> read_string_set_json(json::Reader& r);
// A DAG-CBOR identifier text.
json::Result<Cid> read_cid_text_json(json::Reader& r);
// A raw identifier text.
json::Result<Cid> read_raw_cid_json(json::Reader& r);
// The ":" of the current object member, then a raw identifier text.
json::Result<Cid> read_raw_cid_entry_json(json::Reader& r);
// An array of DAG-CBOR identifier texts into a set (repeats collapse, order free).
json::Result<CidSet> read_cid_set_json(json::Reader& r);
json::Result<json::Value> read_any_json(json::Reader& r);
// null as absent, any other value as that value.
json::Result<std::optional<json::Value>> peek_json_null(json::Reader& r);

// A JSON error (no position) whose message is the codec error's display text.
json::Error codec_error_to_reader_error(const content_codec::CodecError& e);
std::string codec_error_to_string(const content_codec::CodecError& e);
// A JSON error with the given message (no position yet).
json::Error json_error_from_message(std::string message);

// Words of an enumeration without fields: a string, or a one-member object {word: null}.
template <class E>
json::Result<E> read_word_json(json::Reader& r) {
  auto i = json::read_word(r, agent_frame::event::words_of<E>());
  if (!i) return std::unexpected(std::move(i.error()));
  return static_cast<E>(*i);
}
inline json::Result<agent_frame::event::Origin> read_origin_json(json::Reader& r) {
  return read_word_json<agent_frame::event::Origin>(r);
}
inline json::Result<agent_frame::event::VerdictClass> read_verdict_class_json(json::Reader& r) {
  return read_word_json<agent_frame::event::VerdictClass>(r);
}
inline json::Result<agent_frame::event::DerivationOp> read_derivation_op_json(json::Reader& r) {
  return read_word_json<agent_frame::event::DerivationOp>(r);
}
inline json::Result<agent_frame::event::Lifecycle> read_lifecycle_json(json::Reader& r) {
  return read_word_json<agent_frame::event::Lifecycle>(r);
}
inline json::Result<agent_frame::event::RootKind> read_root_kind_json(json::Reader& r) {
  return read_word_json<agent_frame::event::RootKind>(r);
}

// Gives an error without a position the reader's current position; one with a position is kept.
inline json::Error finish_json_error(json::Error err, const json::Reader& reader) { return reader.fix(std::move(err)); }

}  // namespace agent_harness_py::codec

namespace agent_harness_py {
using codec::finish_json_error;
}
