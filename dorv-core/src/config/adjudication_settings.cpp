/*
 * Supplies the default construction and the record spec of AdjudicationSettings. The default
 * constructor takes its values from the built-in protocol, and the spec lets every key fall back
 * to its default while refusing any key it does not name.
 */
#include "dorv-core/src/config/adjudication_settings.hpp"

#include "dorv-core/src/agentic/smart_harness/adjudication_protocol.hpp"

namespace dorv_core::config {

// Each default construction parses the protocol text again, because bundled_adjudication_defaults
// caches nothing, and a failure there throws std::logic_error.
AdjudicationSettings::AdjudicationSettings() : AdjudicationSettings(agentic::smart_harness::bundled_adjudication_defaults()) {}

// A function-local static, built once; keys appear in the same order as the members.
const RecordSpec<AdjudicationSettings>& AdjudicationSettings::spec() {
  using A = AdjudicationSettings;
  static const RecordSpec<A> spec{
      "AdjudicationSettings",
      {
          field<&A::composition_enabled, Bool>("composition_enabled", Presence::Default),
          field<&A::composition_max_bytes, Usize>("composition_max_bytes", Presence::Default),
          field<&A::timeout_ms, U64>("timeout_ms", Presence::Default),
          field<&A::max_calls, Usize>("max_calls", Presence::Default),
          field<&A::total_timeout_ms, U64>("total_timeout_ms", Presence::Default),
          field<&A::max_input_bytes, Usize>("max_input_bytes", Presence::Default),
          field<&A::max_output_bytes, Usize>("max_output_bytes", Presence::Default),
          field<&A::max_output_tokens, U32>("max_output_tokens", Presence::Default),
          field<&A::initial_tool_bytes, Usize>("initial_tool_bytes", Presence::Default),
          field<&A::system_instruction, String>("system_instruction", Presence::Default),
          field<&A::instruction, String>("instruction", Presence::Default),
          field<&A::navigation_instruction, String>("navigation_instruction", Presence::Default),
          field<&A::nudge, String>("nudge", Presence::Default),
      },
      UnknownKeys::Refuse,
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(AdjudicationSettings, adjudication_settings)

}  // namespace dorv_core::config
