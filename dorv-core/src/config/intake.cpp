#include "dorv-core/src/config/intake.hpp"

namespace dorv_core::config {

const RecordSpec<IntakeConfig>& IntakeConfig::spec() {
  using I = IntakeConfig;
  static const RecordSpec<I> spec{
      "IntakeConfig",
      {
          field<&I::action, StringList>("action", Absent::Optional),
          field<&I::research, StringList>("research", Absent::Optional),
          field<&I::explain, StringList>("explain", Absent::Optional),
          field<&I::collaborative, StringList>("collaborative", Absent::Optional),
          field<&I::direct_verbs, StringList>("direct_verbs", Absent::Optional),
          field<&I::question_mark_disposition, String>("question_mark_disposition", Absent::Optional),
          field<&I::adjudicate_decisions, Bool>("adjudicate_decisions", Absent::Optional),
          field<&I::adjudicator, RecordOf<BackendRef>>("adjudicator", Absent::Optional),
      },
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(IntakeConfig, intake_config)

}  // namespace dorv_core::config
