#include "dorv-core/src/config/probe_record.hpp"

#include "dorv-core/src/config/document_values.hpp"

namespace dorv_core::config {

const RecordSpec<BackendProvenance>& probe_provenance_spec() {
  static const RecordSpec<BackendProvenance> spec = [] {
    RecordSpec<BackendProvenance> strict = BackendProvenance::spec();
    strict.name = "ProbeProvenanceV1";
    strict.reject_unknown = true;
    return strict;
  }();
  return spec;
}

const RecordSpec<ProbeRecord>& ProbeRecord::spec() {
  using P = ProbeRecord;
  static const RecordSpec<P> spec{
      "ProbeRecord",
      {
          field<&P::name, String>("name", Absent::Optional),
          field<&P::endpoint, String>("endpoint", Absent::Default),
          field<&P::kind, EnumOf<BackendKind>>("kind", Absent::Optional),
          field<&P::api, EnumOf<OpenAiApi>>("api", Absent::Optional),
          field<&P::serving, EnumOf<ServingMode>>("serving", Absent::Optional),
          field<&P::model, String>("model", Absent::Optional),
          field<&P::tiers, TierList>("tiers", Absent::Default),
          field<&P::record, EnumOf<ProbeRecordKind>>("record", Absent::Optional),
          field<&P::provenance, RecordWith<BackendProvenance, &probe_provenance_spec>>("provenance", Absent::Optional),
      },
      /*reject_unknown=*/true,
  };
  return spec;
}

Read<std::size_t> match_probe_record_key(std::string_view key) { return ProbeRecord::spec().match_key(key); }

Read<ProbeRecord> read_probe_record_from_str(std::string text) {
  auto doc = parse_document(std::move(text));
  if (!doc) return Fail(std::move(doc.error()));
  return read_whole_document<RecordOf<ProbeRecord>>(*doc);
}

Read<BackendConfig> read_backend_config_from_str(std::string text) {
  auto doc = parse_document(std::move(text));
  if (!doc) return Fail(std::move(doc.error()));
  return read_whole_document<RecordOf<BackendConfig>>(*doc);
}

}  // namespace dorv_core::config
