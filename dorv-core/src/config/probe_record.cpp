/*
 * Reads probe records and backend entries from the full text of a drop-in file. The text is first
 * parsed as a document, and the whole document is then read against the record spec. A probe
 * record refuses unknown keys at its top level. Inside `provenance` it uses a renamed copy of the
 * BackendProvenance spec that refuses them too.
 */
#include "dorv-core/src/config/probe_record.hpp"

#include "dorv-core/src/config/document_values.hpp"

namespace dorv_core::config {

const RecordSpec<BackendProvenance>& probe_provenance_spec() {
  static const RecordSpec<BackendProvenance> spec = [] {
    // Copying leaves BackendProvenance's own spec unchanged. The copy is renamed so that its
    // errors name ProbeProvenanceV1.
    RecordSpec<BackendProvenance> strict = BackendProvenance::spec();
    strict.name = "ProbeProvenanceV1";
    strict.unknown = UnknownKeys::Refuse;
    return strict;
  }();
  return spec;
}

const RecordSpec<ProbeRecord>& ProbeRecord::spec() {
  using P = ProbeRecord;
  // endpoint is Default, so a record without it reads with an empty endpoint. tiers reads as an
  // empty list when absent.
  static const RecordSpec<P> spec{
      "ProbeRecord",
      {
          field<&P::name, String>("name", Presence::Optional),
          field<&P::endpoint, String>("endpoint", Presence::Default),
          field<&P::kind, EnumOf<BackendKind>>("kind", Presence::Optional),
          field<&P::api, EnumOf<OpenAiApi>>("api", Presence::Optional),
          field<&P::serving, EnumOf<ServingMode>>("serving", Presence::Optional),
          field<&P::model, String>("model", Presence::Optional),
          field<&P::tiers, TierList>("tiers", Presence::Default),
          field<&P::record, EnumOf<ProbeRecordKind>>("record", Presence::Optional),
          field<&P::provenance, RecordWith<BackendProvenance, &probe_provenance_spec>>("provenance", Presence::Optional),
      },
      UnknownKeys::Refuse,
  };
  return spec;
}

Read<std::size_t> match_probe_record_key(std::string_view key) { return ProbeRecord::spec().match_key(key); }

Read<ProbeRecord> read_probe_record_from_str(std::string text) {
  auto doc = parse_document(std::move(text));
  // A parse failure is returned as it stands, before any record reading.
  if (!doc) return Fail(std::move(doc.error()));
  return read_whole_document<RecordOf<ProbeRecord>>(*doc);
}

Read<BackendConfig> read_backend_config_from_str(std::string text) {
  auto doc = parse_document(std::move(text));
  if (!doc) return Fail(std::move(doc.error()));
  return read_whole_document<RecordOf<BackendConfig>>(*doc);
}

}  // namespace dorv_core::config
