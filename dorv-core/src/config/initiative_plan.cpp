/*
 * Gives each initiative and plan record its spec for the shared record reader. Each spec() builds
 * a static table on its first call and returns that same table afterwards. The table names the
 * record and lists, per field, the member, its value reader, its key and its presence. The
 * families map has no spec, so its two readers are written out at the end.
 */
#include "dorv-core/src/config/initiative_plan.hpp"

namespace dorv_core::config {

const RecordSpec<InitiativeRounds>& InitiativeRounds::spec() {
  using R = InitiativeRounds;
  // A function-local static is built once, safely even under concurrent first calls. The returned
  // reference stays valid for the rest of the program.
  static const RecordSpec<R> spec{
      "InitiativeRounds",
      {
          field<&R::patient, Usize>("patient", Presence::Default),
          field<&R::measured, Usize>("measured", Presence::Default),
          field<&R::decisive, Usize>("decisive", Presence::Default),
          field<&R::eager, Usize>("eager", Presence::Default),
      },
  };
  return spec;
}

const RecordSpec<NoProgressRounds>& NoProgressRounds::spec() {
  using N = NoProgressRounds;
  static const RecordSpec<N> spec{
      "NoProgressRounds",
      {
          field<&N::steer_after, Usize>("steer_after", Presence::Default),
          field<&N::stop_after, Usize>("stop_after", Presence::Default),
      },
  };
  return spec;
}

const RecordSpec<InitiativeConfig>& InitiativeConfig::spec() {
  using I = InitiativeConfig;
  static const RecordSpec<I> spec{
      "InitiativeConfig",
      {
          field<&I::default_level, EnumOf<InitiativeLevel>>("default", Presence::Optional),
          field<&I::families, InitiativeFamilies>("families", Presence::Default),
          field<&I::rounds, RecordOf<InitiativeRounds>>("rounds", Presence::Default),
          field<&I::no_progress, RecordOf<NoProgressRounds>>("no_progress", Presence::Default),
      },
  };
  return spec;
}

const RecordSpec<PlanPruneConfig>& PlanPruneConfig::spec() {
  using P = PlanPruneConfig;
  static const RecordSpec<P> spec{
      "PlanPruneConfig",
      {
          field<&P::disabled, Bool>("disabled", Presence::Default),
          field<&P::add_inspect, StringList>("add_inspect", Presence::Default),
          field<&P::add_gate, StringList>("add_gate", Presence::Default),
          field<&P::remove, StringList>("remove", Presence::Default),
      },
  };
  return spec;
}

const RecordSpec<PlanConfig>& PlanConfig::spec() {
  static const RecordSpec<PlanConfig> spec{
      "PlanConfig",
      {field<&PlanConfig::prune, RecordOf<PlanPruneConfig>>("prune", Presence::Default)},
  };
  return spec;
}

// One expansion for each record whose key matcher and readers the header declares.
DORV_CONFIG_RECORD_READERS(InitiativeRounds, initiative_rounds)
DORV_CONFIG_RECORD_READERS(NoProgressRounds, no_progress_rounds)
DORV_CONFIG_RECORD_READERS(InitiativeConfig, initiative_config)
DORV_CONFIG_RECORD_READERS(PlanPruneConfig, plan_prune_config)
DORV_CONFIG_RECORD_READERS(PlanConfig, plan_config)

Read<std::map<std::string, InitiativeLevel>> read_initiative_families_from_value(toml::Node& value) {
  // The tree flavour takes the node by mutable reference because it moves strings out of it; the
  // document flavour reads a const value.
  return InitiativeFamilies::read<TreeFlavour>(value);
}
Read<std::map<std::string, InitiativeLevel>> read_initiative_families_from_document(const toml::Value& value) {
  return InitiativeFamilies::read<DocumentFlavour>(value);
}

}  // namespace dorv_core::config
