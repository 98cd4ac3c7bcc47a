/*
 * Field tables for crews, their budgets and the crew policy, each built once as a function-local
 * static. The macro generates the budget and policy readers. Crew's readers are written out
 * because they differ: the tree reader returns the whole `crews` table as a name-keyed map, while
 * the document reader returns one crew.
 */
#include "dorv-core/src/config/crew.hpp"

namespace dorv_core::config {

const RecordSpec<CrewBudgets>& CrewBudgets::spec() {
  using B = CrewBudgets;
  static const RecordSpec<B> spec{
      "CrewBudgets",
      {
          field<&B::max_attempts, U32>("max_attempts", Presence::Optional),
          field<&B::max_files_touched, U32>("max_files_touched", Presence::Optional),
          field<&B::max_lines_changed, U32>("max_lines_changed", Presence::Optional),
          field<&B::require_human_review_on, StringList, Mark::NonEmpty>("require_human_review_on", Presence::Default),
      },
  };
  return spec;
}

const RecordSpec<Crew>& Crew::spec() {
  using C = Crew;
  static const RecordSpec<C> spec{
      "Crew",
      {
          field<&C::planner, String>("planner", Presence::Required),
          field<&C::navigator, String>("navigator", Presence::Optional),
          field<&C::triage, String>("triage", Presence::Optional),
          field<&C::loop, String>("loop", Presence::Optional),
          field<&C::role_timeout_secs, U64>("role_timeout_secs", Presence::Optional),
          field<&C::test, String>("test", Presence::Optional),
          field<&C::budgets, RecordOf<CrewBudgets>>("budgets", Presence::Optional),
      },
  };
  return spec;
}

const RecordSpec<CrewPolicyConfig>& CrewPolicyConfig::spec() {
  static const RecordSpec<CrewPolicyConfig> spec{
      "CrewPolicyConfig",
      {field<&CrewPolicyConfig::clamp, RecordOf<Caveats>>("clamp", Presence::Default)},
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(CrewBudgets, crew_budgets)
DORV_CONFIG_RECORD_READERS(CrewPolicyConfig, crew_policy_config)

Read<std::size_t> match_crew_key(std::string_view key) { return Crew::spec().match_key(key); }
Read<Crew> read_crew_from_document(const toml::Value& value) { return RecordOf<Crew>::read<DocumentFlavour>(value); }
Read<std::map<std::string, Crew>> read_crew_from_value(toml::Node& value) { return CrewMap::read<TreeFlavour>(value); }

}  // namespace dorv_core::config
