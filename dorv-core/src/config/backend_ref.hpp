// An inline backend reference (`smart_harness.backend`, `intake.adjudicator`). Every key
// is optional; unknown keys are refused.
#pragma once

#include <optional>
#include <string>

#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

struct BackendRef {
  std::optional<std::string> endpoint;
  std::optional<std::string> model;
  std::optional<BackendKind> kind;
  std::optional<std::string> api_key_env;
  std::optional<std::string> api_key_file;
  static const RecordSpec<BackendRef>& spec();
  bool operator==(const BackendRef&) const = default;
};

Read<std::size_t> match_backend_ref_key(std::string_view key);
Read<BackendRef> read_backend_ref_from_value(toml::Node& value);
Read<BackendRef> read_backend_ref_from_document(const toml::Value& value);

}  // namespace dorv_core::config
