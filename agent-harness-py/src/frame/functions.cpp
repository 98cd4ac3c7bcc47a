// root, root_id, elide, unit_id, verify_unit, unit_canonical, unit_identity_canonical,
// canonical_id, unit_from_canonical: each converts its arguments, computes and returns a str or
// bytes; every native failure is a ValueError with the error's text.
#include "agent-harness-py/src/frame/functions.hpp"

#include <cstdint>
#include <span>

#include "agent-frame/src/event/encode.hpp"
#include "agent-frame/src/event/units.hpp"
#include "agent-harness-py/src/codec/frame_cbor.hpp"
#include "agent-harness-py/src/codec/frame_json.hpp"
#include "agent-harness-py/src/error_mapping.hpp"
#include "agent-harness/src/codec/generic_records.hpp"
#include "content-codec/canonical.hpp"
#include "content-codec/profile.hpp"
#include "content-codec/records/reader_error.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace agent_harness_py::frame {

namespace {

namespace ev = agent_frame::event;
namespace pc = agent_harness_py::codec;
using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;
using Bytes = std::span<const std::uint8_t>;

// Reads a unit from its JSON text and admits it.
Result<ev::RawUnit> admitted_unit(std::string_view text) {
  // Every function below that takes unit JSON goes through here, so id, verification and encoding
  // only ever see an admitted unit.
  auto unit = pc::raw_unit_from_json(text);
  if (!unit) return raise(unit.error());
  auto admitted = ev::admit_unit(std::move(*unit));
  if (!admitted) return raise(admitted.error());
  return std::move(*admitted);
}

// Reinterprets the unsigned bytes as char for pyffi::bytes; the byte values are unchanged.
Result<Ref> bytes_result(Bytes b) { return pyffi::bytes({reinterpret_cast<const char*>(b.data()), b.size()}); }

Result<Ref> root(std::string_view kind, Bytes material, std::uint64_t seq) {
  // kind must be one of the RootKind words. Its index in words_of is cast straight to the
  // enumeration, so the word order must match the enumerator order.
  auto index = agent_harness::codec::match_variant(kind, ev::words_of<ev::RootKind>());
  // Only the detail text of the mismatch error becomes the ValueError message.
  if (!index) return pyffi::value_error(index.error().text_detail);
  // The material is addressed by a raw identifier. Only that identifier, the kind and seq enter
  // the record, not the bytes themselves.
  ev::RootEvent record{static_cast<ev::RootKind>(*index), content_codec::raw_cid(material), seq};
  std::string out;
  pc::write_root_json(record, out);
  return pyffi::str(out);
}

Result<Ref> root_id(std::string_view root) {
  auto record = pc::root_from_json(root);
  if (!record) return raise(record.error());
  auto id = ev::root_id(*record);
  if (!id) return raise(id.error());
  return pyffi::str(id->to_string());
}

Result<Ref> elide(Bytes source, std::uint64_t start, std::uint64_t end, std::string_view root_id) {
  // The root identifier text is parsed with the DAG-CBOR profile parser.
  auto root = content_codec::parse_dag_cbor_cid(root_id);
  if (!root) return raise(root.error());
  // start and end are passed along unchecked. mint_derivation decides whether they fit source, and
  // its failure is raised as a ValueError.
  auto unit = ev::mint_derivation(ev::DerivationOp::Elide, source, start, end, *root);
  if (!unit) return raise(unit.error());
  return pyffi::str(unit_to_json(*unit));
}

Result<Ref> unit_id(std::string_view unit) {
  auto admitted = admitted_unit(unit);
  if (!admitted) return Unexpected(std::move(admitted.error()));
  auto id = ev::unit_id(*admitted);
  if (!id) return raise(id.error());
  return pyffi::str(id->to_string());
}

Result<Ref> verify_unit(std::string_view unit, Bytes source) {
  auto admitted = admitted_unit(unit);
  if (!admitted) return Unexpected(std::move(admitted.error()));
  // Verification yields the selected range, and the result is that slice of source. For example,
  // start 2 and length 3 over a 10-byte source returns bytes 2, 3 and 4.
  auto range = ev::verify_unit_bytes(*admitted, source);
  if (!range) return raise(range.error());
  // start <= end <= length holds after a successful verification.
  return bytes_result(source.subspan(range->start, range->length));
}

Result<Ref> unit_canonical(std::string_view unit) {
  auto admitted = admitted_unit(unit);
  if (!admitted) return Unexpected(std::move(admitted.error()));
  // The same admission as the other unit functions, then the wire encoding from
  // pc::write_raw_unit.
  auto bytes = pc::write_raw_unit(*admitted);
  if (!bytes) return raise(bytes.error());
  return bytes_result(*bytes);
}

Result<Ref> unit_identity_canonical(std::string_view unit) {
  auto admitted = admitted_unit(unit);
  if (!admitted) return Unexpected(std::move(admitted.error()));
  // A second encoding of the same admitted unit, built by ev::encode_derivation instead of the
  // wire writer.
  auto bytes = ev::encode_derivation(*admitted);
  if (!bytes) return raise(bytes.error());
  return bytes_result(*bytes);
}

Result<Ref> canonical_id(Bytes canonical) {
  // No record type is assumed; any canonical bytes the shared codec accepts get an identifier.
  auto id = content_codec::cid_of_canonical(canonical);
  if (!id) return raise(id.error());
  return pyffi::str(id->to_string());
}

Result<Ref> unit_from_canonical(Bytes canonical) {
  // Decoding alone is not enough: the decoded unit is admitted like a JSON unit before it is
  // written back as JSON.
  auto unit = pc::raw_unit_from_canonical(canonical);
  if (!unit) return raise(unit.error());
  auto admitted = ev::admit_unit(std::move(*unit));
  if (!admitted) return raise(admitted.error());
  return pyffi::str(unit_to_json(*admitted));
}

// The entry order here is the order function_defs reports. Each entry binds a signature text and a
// docstring to one function above.
PyMethodDef kFunctions[] = {
    pyffi::function<"root(kind, material, seq)", root>(
        "Address an operator_prompt, user_action, or harness_event by its bytes."),
    pyffi::function<"root_id(root)", root_id>("Derive a structured root CID from a JSON root record."),
    pyffi::function<"elide(source, start, end, root_id)", elide>(
        "Seal an elision over the half-open byte range [start, end)."),
    pyffi::function<"unit_id(unit)", unit_id>("Admit a JSON unit and return its derivation CID."),
    pyffi::function<"verify_unit(unit, source)", verify_unit>(
        "Verify the admitted unit against source bytes and return the selected bytes."),
    pyffi::function<"unit_canonical(unit)", unit_canonical>(
        "Encode the admitted unit's wire form, including lifecycle, for transfer."),
    pyffi::function<"unit_identity_canonical(unit)", unit_identity_canonical>(
        "The derivation bytes that define the unit CID, independent of lifecycle."),
    pyffi::function<"canonical_id(canonical)", canonical_id>(
        "Validate canonical structured bytes and derive their CID through the shared codec."),
    pyffi::function<"unit_from_canonical(canonical)", unit_from_canonical>(
        "Decode canonical bytes, then cross the same unit admission boundary."),
};

}  // namespace

// A span over the static array, so callers see the entries in declaration order.
std::span<PyMethodDef> function_defs() { return kFunctions; }

std::string unit_to_json(const agent_frame::event::RawUnit& unit) {
  std::string out;
  // elide and unit_from_canonical both call this, so they return the same JSON form.
  codec::write_raw_unit_json(unit, out);
  return out;
}

}  // namespace agent_harness_py::frame
