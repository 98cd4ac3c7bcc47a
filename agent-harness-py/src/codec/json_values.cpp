/*
 * Implements the value readers mostly as direct forwards to the platform JSON reader. Identifiers
 * share one path: read a string, parse it with the chosen profile's parser, and on failure turn
 * the codec error into a JSON error that the reader positions. Identifier sets walk arrays element
 * by element through read_sequence. The last three functions turn codec errors and plain messages
 * into JSON errors or text.
 */
#include "agent-harness-py/src/codec/json_values.hpp"

#include "content-codec/profile.hpp"
#include "platform/json/messages.hpp"

namespace agent_harness_py::codec {

namespace {
// Parse is parse_dag_cbor_cid or parse_raw_cid, so both profiles share the same string read and
// error handling.
template <class Parse>
json::Result<Cid> read_cid(json::Reader& r, Parse parse) {
  auto text = r.string("a string");
  if (!text) return std::unexpected(std::move(text.error()));
  auto cid = parse(*text);
  // fix runs while the reader still stands just past the string. Calling it after further reads
  // would give the error a different position.
  if (!cid) return std::unexpected(r.fix(codec_error_to_reader_error(cid.error())));
  return *cid;
}
}  // namespace

json::Result<std::uint64_t> read_u64_json(json::Reader& r) { return r.unsigned_int("u64"); }
json::Result<std::uint32_t> read_u32_json(json::Reader& r) { return json::read<std::uint32_t>(r); }
json::Result<std::uint64_t> read_usize_json(json::Reader& r) { return json::read_usize(r); }
json::Result<bool> read_bool_json(json::Reader& r) { return r.boolean(); }
json::Result<std::string> read_string_json(json::Reader& r) { return r.string(); }
json::Result<StringSet> read_string_set_json(json::Reader& r) { return json::read<StringSet>(r); }
json::Result<Cid> read_cid_text_json(json::Reader& r) { return read_cid(r, content_codec::parse_dag_cbor_cid); }
json::Result<Cid> read_raw_cid_json(json::Reader& r) { return read_cid(r, content_codec::parse_raw_cid); }

json::Result<Cid> read_raw_cid_entry_json(json::Reader& r) {
  // The caller has already read the member key, so this consumes only the separator before the
  // value.
  if (auto c = r.colon(); !c) return std::unexpected(std::move(c.error()));
  return read_raw_cid_json(r);
}

json::Result<CidSet> read_cid_set_json(json::Reader& r) {
  CidSet out;
  auto done = json::read_sequence(r, [&](json::Reader& rr) -> json::Result<void> {
    auto cid = read_cid_text_json(rr);
    if (!cid) return std::unexpected(std::move(cid.error()));
    // A repeated identifier is stored once. The first element that fails to parse ends the whole
    // read with that element's error.
    out.insert(*cid);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

json::Result<json::Value> read_any_json(json::Reader& r) { return r.value(); }

json::Result<std::optional<json::Value>> peek_json_null(json::Reader& r) {
  return json::read<std::optional<json::Value>>(r);
}

json::Error codec_error_to_reader_error(const content_codec::CodecError& e) { return json::message(e.text()); }
std::string codec_error_to_string(const content_codec::CodecError& e) { return e.text(); }
json::Error json_error_from_message(std::string message) { return json::message(std::move(message)); }

}  // namespace agent_harness_py::codec
