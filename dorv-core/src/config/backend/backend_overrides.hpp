// The command-line backend override set (the `--backend-*` flags) and the process-wide slot
// that holds it. The loader only reads the slot; a front end stores into it. An empty set
// counts as no set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/backend_config.hpp"

namespace dorv_core::config::backend {

struct BackendOverrides {
  std::optional<double> ram_gib;
  std::optional<std::string> name;
  std::optional<std::string> url;
  std::optional<std::string> model;
  std::optional<std::string> model_path;
  std::optional<std::vector<Tier>> tiers;
  std::optional<std::string> api_key_env;
  std::optional<std::string> api_key_file;
  std::optional<std::string> host;
  std::optional<std::string> card;
  std::optional<OpenAiApi> api;
  std::optional<ServingMode> serving;
  std::optional<bool> coexist;
  std::optional<BackendEngine> engine;
  std::optional<BackendKind> kind;

  // At least one field is set.
  bool present() const;
  bool operator==(const BackendOverrides&) const = default;
};

// The name of a backend that a URL or model path defines without a name.
inline constexpr std::string_view kOverlayBackendName = "cli";

// Replaces the slot's content (nullopt empties it).
void store_backend_overrides(std::optional<BackendOverrides> overrides);
// A copy of the slot's content, taken under its mutex.
std::optional<BackendOverrides> load_backend_overrides();

// Writes the set's fields into `backend`: a URL or model path first clears the destination;
// `name` is never written.
void apply_backend_overrides(const BackendOverrides& overrides, BackendConfig& backend);

}  // namespace dorv_core::config::backend
