// The two readers of a backend drop-in file's text: as a probe record (what a probe found
// out about a configured backend; strict: unknown keys are refused, also in `provenance`)
// and as a backend entry (lenient, backend_config.hpp). A failure carries the whole text,
// so that it renders with the offending line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/backend_config.hpp"

namespace dorv_core::config {

struct ProbeRecord {
  std::optional<std::string> name;
  std::string endpoint;
  std::optional<BackendKind> kind;
  std::optional<OpenAiApi> api;
  std::optional<ServingMode> serving;
  std::optional<std::string> model;
  std::vector<Tier> tiers;
  std::optional<ProbeRecordKind> record;
  std::optional<BackendProvenance> provenance;  // read as a ProbeProvenanceV1
  static const RecordSpec<ProbeRecord>& spec();
  bool operator==(const ProbeRecord&) const = default;
};

// The keys of BackendProvenance under the name ProbeProvenanceV1, unknown keys refused.
const RecordSpec<BackendProvenance>& probe_provenance_spec();

Read<std::size_t> match_probe_record_key(std::string_view key);
Read<ProbeRecord> read_probe_record_from_str(std::string text);
Read<BackendConfig> read_backend_config_from_str(std::string text);

}  // namespace dorv_core::config
