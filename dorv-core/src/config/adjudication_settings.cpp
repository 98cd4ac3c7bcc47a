#include "dorv-core/src/config/adjudication_settings.hpp"

namespace dorv_core::config {

const RecordSpec<AdjudicationSettings>& AdjudicationSettings::spec() {
  using A = AdjudicationSettings;
  static const RecordSpec<A> spec{
      "AdjudicationSettings",
      {
          field<&A::composition_enabled, Bool>("composition_enabled", Absent::Default),
          field<&A::composition_max_bytes, Usize>("composition_max_bytes", Absent::Default),
          field<&A::timeout_ms, U64>("timeout_ms", Absent::Default),
          field<&A::max_calls, Usize>("max_calls", Absent::Default),
          field<&A::total_timeout_ms, U64>("total_timeout_ms", Absent::Default),
          field<&A::max_input_bytes, Usize>("max_input_bytes", Absent::Default),
          field<&A::max_output_bytes, Usize>("max_output_bytes", Absent::Default),
          field<&A::max_output_tokens, U32>("max_output_tokens", Absent::Default),
          field<&A::initial_tool_bytes, Usize>("initial_tool_bytes", Absent::Default),
          field<&A::system_instruction, String>("system_instruction", Absent::Default),
          field<&A::instruction, String>("instruction", Absent::Default),
          field<&A::navigation_instruction, String>("navigation_instruction", Absent::Default),
          field<&A::nudge, String>("nudge", Absent::Default),
      },
      /*reject_unknown=*/true,
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(AdjudicationSettings, adjudication_settings)

}  // namespace dorv_core::config
