// Admission of a run contract: the checks run before anything of a run is written.
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "content-codec/canonical.hpp"
#include "content-codec/json_value.hpp"

namespace agent_harness::session {

// When an authority context is present, the authority string must equal the content id of the
// context's canonical encoding. An encoding failure is an integrity error, while a mismatch is an
// access refusal.
HarnessResult<void> admit_config(const SessionConfig& config) {
  if (config.authority_context) {
    auto bytes = content_codec::encode_json_value(*config.authority_context);
    if (!bytes) return std::unexpected(integrity_from_codec_error(bytes.error()));
    if (content_codec::dag_cbor_cid_unchecked(*bytes).to_string() != config.authority)
      return std::unexpected(HarnessError::access("authority context differs from its content identity"));
  }
  // max_retries is not in this list, so a zero retry count passes admission.
  const std::uint64_t budgets[] = {config.max_catalog_entries, config.max_fetched_bytes, config.max_dereferences,
                                   config.max_navigation_calls, config.max_elapsed_ms,   config.max_history_nodes,
                                   config.max_record_bytes,     config.max_slice_bytes};
  bool empty_budget = false;
  // Every budget is checked rather than stopping at the first zero. An empty authority and any
  // zero budget produce the same single error.
  for (std::uint64_t b : budgets) empty_budget |= b == 0;
  if (config.authority.empty() || empty_budget)
    return std::unexpected(HarnessError::access("authority and all hard budgets must be nonempty"));
  // The admitted-input set only matters for hermetic runs; a non-hermetic run may leave it empty.
  if (config.hermetic && config.admitted_inputs.empty())
    return std::unexpected(HarnessError::access("hermetic sessions require an explicit admitted-input contract"));
  return {};
}

}  // namespace agent_harness::session
