// The `[initiative]` section (a default level, levels per model family, round counts per
// level and the no-progress limits) and the `[plan]` section (the prune lists). Unknown
// keys are ignored; inside a present section absent keys take their defaults.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

struct InitiativeRounds {
  std::uint64_t patient = 12;
  std::uint64_t measured = 3;
  std::uint64_t decisive = 2;
  std::uint64_t eager = 1;
  static const RecordSpec<InitiativeRounds>& spec();
  bool operator==(const InitiativeRounds&) const = default;
};

struct NoProgressRounds {
  std::uint64_t steer_after = 8;
  std::uint64_t stop_after = 12;
  static const RecordSpec<NoProgressRounds>& spec();
  bool operator==(const NoProgressRounds&) const = default;
};

struct InitiativeConfig {
  std::optional<InitiativeLevel> default_level;  // key `default`
  std::map<std::string, InitiativeLevel> families;
  InitiativeRounds rounds;
  NoProgressRounds no_progress;
  static const RecordSpec<InitiativeConfig>& spec();
  bool operator==(const InitiativeConfig&) const = default;
};

struct PlanPruneConfig {
  bool disabled = false;
  std::vector<std::string> add_inspect;
  std::vector<std::string> add_gate;
  std::vector<std::string> remove;
  static const RecordSpec<PlanPruneConfig>& spec();
  bool operator==(const PlanPruneConfig&) const = default;
};

struct PlanConfig {
  PlanPruneConfig prune;
  static const RecordSpec<PlanConfig>& spec();
  bool operator==(const PlanConfig&) const = default;
};

// `initiative.families`: levels by family name. From a document, a date-time in place of
// the table is read as a level word (its text), which no level is.
struct InitiativeFamilies {
  using T = std::map<std::string, InitiativeLevel>;
  template <class F>
  static Read<T> read(typename F::In v) {
    if constexpr (F::kDocument) {
      if (F::kind(v) == toml::Kind::DateTime) {
        auto word = enum_spec<InitiativeLevel>().match(F::datetime_text(v));
        ReadError e = word ? ReadError("a date-time is no level") : std::move(word.error());
        F::place(e, v);
        return Fail(std::move(e));
      }
    }
    return MapOf<EnumOf<InitiativeLevel>>::read<F>(v);
  }
  template <class Out>
  static Written<Out> write(const T& v) {
    return MapOf<EnumOf<InitiativeLevel>>::write<Out>(v);
  }
};

Read<std::size_t> match_initiative_rounds_key(std::string_view key);
Read<InitiativeRounds> read_initiative_rounds_from_value(toml::Node& value);
Read<InitiativeRounds> read_initiative_rounds_from_document(const toml::Value& value);
Read<std::size_t> match_no_progress_rounds_key(std::string_view key);
Read<NoProgressRounds> read_no_progress_rounds_from_value(toml::Node& value);
Read<NoProgressRounds> read_no_progress_rounds_from_document(const toml::Value& value);
Read<std::size_t> match_initiative_config_key(std::string_view key);
Read<InitiativeConfig> read_initiative_config_from_value(toml::Node& value);
Read<InitiativeConfig> read_initiative_config_from_document(const toml::Value& value);
Read<std::map<std::string, InitiativeLevel>> read_initiative_families_from_value(toml::Node& value);
Read<std::map<std::string, InitiativeLevel>> read_initiative_families_from_document(const toml::Value& value);
Read<std::size_t> match_plan_prune_config_key(std::string_view key);
Read<PlanPruneConfig> read_plan_prune_config_from_value(toml::Node& value);
Read<PlanPruneConfig> read_plan_prune_config_from_document(const toml::Value& value);
Read<std::size_t> match_plan_config_key(std::string_view key);
Read<PlanConfig> read_plan_config_from_value(toml::Node& value);
Read<PlanConfig> read_plan_config_from_document(const toml::Value& value);

}  // namespace dorv_core::config
