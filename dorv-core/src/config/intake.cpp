/*
 * Gives IntakeConfig its record spec: a table built once, in which every field is Optional, so an
 * absent key leaves its member empty. `adjudicator` is read as a nested BackendRef record. One
 * macro expansion supplies the readers that the header declares.
 */
#include "dorv-core/src/config/intake.hpp"

namespace dorv_core::config {

const RecordSpec<IntakeConfig>& IntakeConfig::spec() {
  using I = IntakeConfig;
  static const RecordSpec<I> spec{
      "IntakeConfig",
      {
          field<&I::action, StringList>("action", Presence::Optional),
          field<&I::research, StringList>("research", Presence::Optional),
          field<&I::explain, StringList>("explain", Presence::Optional),
          field<&I::collaborative, StringList>("collaborative", Presence::Optional),
          field<&I::direct_verbs, StringList>("direct_verbs", Presence::Optional),
          field<&I::question_mark_disposition, String>("question_mark_disposition", Presence::Optional),
          field<&I::adjudicate_decisions, Bool>("adjudicate_decisions", Presence::Optional),
          field<&I::adjudicator, RecordOf<BackendRef>>("adjudicator", Presence::Optional),
      },
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(IntakeConfig, intake_config)

}  // namespace dorv_core::config
