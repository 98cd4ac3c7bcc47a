// The `[intake]` section: five word lists, a disposition text, a switch and an inline
// backend reference for the adjudicator. Every key optional; unknown keys ignored (but
// refused inside `adjudicator`).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/backend_ref.hpp"
#include "dorv-core/src/config/record.hpp"

namespace dorv_core::config {

struct IntakeConfig {
  std::optional<std::vector<std::string>> action;
  std::optional<std::vector<std::string>> research;
  std::optional<std::vector<std::string>> explain;
  std::optional<std::vector<std::string>> collaborative;
  std::optional<std::vector<std::string>> direct_verbs;
  std::optional<std::string> question_mark_disposition;
  std::optional<bool> adjudicate_decisions;
  std::optional<BackendRef> adjudicator;
  static const RecordSpec<IntakeConfig>& spec();
  bool operator==(const IntakeConfig&) const = default;
};

Read<std::size_t> match_intake_config_key(std::string_view key);
Read<IntakeConfig> read_intake_config_from_value(toml::Node& value);
Read<IntakeConfig> read_intake_config_from_document(const toml::Value& value);

}  // namespace dorv_core::config
