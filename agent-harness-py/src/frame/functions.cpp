// root, root_id, elide, unit_id, verify_unit, unit_canonical, unit_identity_canonical,
// canonical_id, unit_from_canonical: each converts its arguments, computes and returns a str or
// bytes; every native failure is a ValueError with the error's text.
#include "agent-harness-py/src/frame/functions.hpp"

#include <array>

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
using pyffi::Signature;
using pyffi::Slots;
using pyffi::Unexpected;

#define TRY_ARG(var, expr)                                 \
  auto var = (expr);                                       \
  if (!var) return Unexpected(std::move(var.error()))

// Reads a unit from its JSON text and admits it.
Result<ev::RawUnit> admitted_unit(std::string_view text) {
  auto unit = pc::raw_unit_from_json(text);
  if (!unit) return raise(unit.error());
  auto admitted = ev::admit_unit(std::move(*unit));
  if (!admitted) return raise(admitted.error());
  return std::move(*admitted);
}

Result<Ref> bytes_result(const content_codec::Bytes& b) {
  return pyffi::bytes({reinterpret_cast<const char*>(b.data()), b.size()});
}

const Signature kRoot{nullptr, "root", {"kind", "material", "seq"}, 3};
Result<Ref> root(PyObject*, const Slots& s) {
  TRY_ARG(kind, pyffi::str_arg(s[0], "kind"));
  TRY_ARG(material, pyffi::bytes_arg(s[1], "material"));
  TRY_ARG(seq, pyffi::u64_arg(s[2], "seq"));
  auto index = agent_harness::codec::match_variant(*kind, ev::words_of<ev::RootKind>());
  if (!index) return pyffi::value_error(index.error().text_detail);
  ev::RootEvent record{static_cast<ev::RootKind>(*index), content_codec::raw_cid(content_codec::as_bytes(*material)),
                       *seq};
  std::string out;
  pc::write_root_json(record, out);
  return pyffi::str(out);
}

const Signature kRootId{nullptr, "root_id", {"root"}, 1};
Result<Ref> root_id(PyObject*, const Slots& s) {
  TRY_ARG(text, pyffi::str_arg(s[0], "root"));
  auto record = pc::root_from_json(*text);
  if (!record) return raise(record.error());
  auto id = ev::root_id(*record);
  if (!id) return raise(id.error());
  return pyffi::str(id->to_string());
}

const Signature kElide{nullptr, "elide", {"source", "start", "end", "root_id"}, 4};
Result<Ref> elide(PyObject*, const Slots& s) {
  TRY_ARG(source, pyffi::bytes_arg(s[0], "source"));
  TRY_ARG(start, pyffi::u64_arg(s[1], "start"));
  TRY_ARG(end, pyffi::u64_arg(s[2], "end"));
  TRY_ARG(root_text, pyffi::str_arg(s[3], "root_id"));
  auto root = content_codec::parse_dag_cbor_cid(*root_text);
  if (!root) return raise(root.error());
  auto unit = ev::mint_derivation(ev::DerivationOp::Elide, content_codec::as_bytes(*source), *start, *end, *root);
  if (!unit) return raise(unit.error());
  return pyffi::str(unit_to_json(*unit));
}

const Signature kUnitId{nullptr, "unit_id", {"unit"}, 1};
Result<Ref> unit_id(PyObject*, const Slots& s) {
  TRY_ARG(text, pyffi::str_arg(s[0], "unit"));
  TRY_ARG(unit, admitted_unit(*text));
  auto id = ev::unit_id(*unit);
  if (!id) return raise(id.error());
  return pyffi::str(id->to_string());
}

const Signature kVerifyUnit{nullptr, "verify_unit", {"unit", "source"}, 2};
Result<Ref> verify_unit(PyObject*, const Slots& s) {
  TRY_ARG(text, pyffi::str_arg(s[0], "unit"));
  TRY_ARG(source, pyffi::bytes_arg(s[1], "source"));
  TRY_ARG(unit, admitted_unit(*text));
  auto range = ev::verify_unit_bytes(*unit, content_codec::as_bytes(*source));
  if (!range) return raise(range.error());
  // start <= end <= length holds after a successful verification.
  return pyffi::bytes(source->substr(range->start, range->length));
}

const Signature kUnitCanonical{nullptr, "unit_canonical", {"unit"}, 1};
Result<Ref> unit_canonical(PyObject*, const Slots& s) {
  TRY_ARG(text, pyffi::str_arg(s[0], "unit"));
  TRY_ARG(unit, admitted_unit(*text));
  auto bytes = pc::write_raw_unit(*unit);
  if (!bytes) return raise(bytes.error());
  return bytes_result(*bytes);
}

const Signature kUnitIdentityCanonical{nullptr, "unit_identity_canonical", {"unit"}, 1};
Result<Ref> unit_identity_canonical(PyObject*, const Slots& s) {
  TRY_ARG(text, pyffi::str_arg(s[0], "unit"));
  TRY_ARG(unit, admitted_unit(*text));
  auto bytes = ev::encode_derivation(*unit);
  if (!bytes) return raise(bytes.error());
  return bytes_result(*bytes);
}

const Signature kCanonicalId{nullptr, "canonical_id", {"canonical"}, 1};
Result<Ref> canonical_id(PyObject*, const Slots& s) {
  TRY_ARG(canonical, pyffi::bytes_arg(s[0], "canonical"));
  auto id = content_codec::cid_of_canonical(content_codec::as_bytes(*canonical));
  if (!id) return raise(id.error());
  return pyffi::str(id->to_string());
}

const Signature kUnitFromCanonical{nullptr, "unit_from_canonical", {"canonical"}, 1};
Result<Ref> unit_from_canonical(PyObject*, const Slots& s) {
  TRY_ARG(canonical, pyffi::bytes_arg(s[0], "canonical"));
  auto unit = pc::raw_unit_from_canonical(content_codec::as_bytes(*canonical));
  if (!unit) return raise(unit.error());
  auto admitted = ev::admit_unit(std::move(*unit));
  if (!admitted) return raise(admitted.error());
  return pyffi::str(unit_to_json(*admitted));
}

#undef TRY_ARG

std::array<PyMethodDef, 9> kDefs{{
    pyffi::method<kRoot, root>(
        "root(kind, material, seq)\n--\n\n"
        "Address an operator_prompt, user_action, or harness_event by its bytes."),
    pyffi::method<kRootId, root_id>(
        "root_id(root)\n--\n\nDerive a structured root CID from a JSON root record."),
    pyffi::method<kElide, elide>(
        "elide(source, start, end, root_id)\n--\n\nSeal an elision over the half-open byte range [start, end)."),
    pyffi::method<kUnitId, unit_id>("unit_id(unit)\n--\n\nAdmit a JSON unit and return its derivation CID."),
    pyffi::method<kVerifyUnit, verify_unit>(
        "verify_unit(unit, source)\n--\n\n"
        "Verify the admitted unit against source bytes and return the selected bytes."),
    pyffi::method<kUnitCanonical, unit_canonical>(
        "unit_canonical(unit)\n--\n\nEncode the admitted unit's wire form, including lifecycle, for transfer."),
    pyffi::method<kUnitIdentityCanonical, unit_identity_canonical>(
        "unit_identity_canonical(unit)\n--\n\n"
        "The derivation bytes that define the unit CID, independent of lifecycle."),
    pyffi::method<kCanonicalId, canonical_id>(
        "canonical_id(canonical)\n--\n\n"
        "Validate canonical structured bytes and derive their CID through the shared codec."),
    pyffi::method<kUnitFromCanonical, unit_from_canonical>(
        "unit_from_canonical(canonical)\n--\n\nDecode canonical bytes, then cross the same unit admission boundary."),
}};

}  // namespace

std::span<PyMethodDef> function_defs() { return kDefs; }

std::string unit_to_json(const agent_frame::event::RawUnit& unit) {
  std::string out;
  codec::write_raw_unit_json(unit, out);
  return out;
}

}  // namespace agent_harness_py::frame
