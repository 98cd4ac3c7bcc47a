// The backends while a configuration resolves: each with the override set and the probe
// overlay attached to it, the probe overlays read but not yet attached, and whether a drop-in
// file staged a backend. Finishing turns the list into `Config.backends`.
//
// Names are compared byte for byte, never trimmed. A backend's destination is its endpoint
// when not empty and its model path when present and not empty.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorv-core/src/config/backend/backend_overrides.hpp"
#include "dorv-core/src/config/backend_config.hpp"

namespace dorv_core::config::backend {

// What a valid probe record contributes to the backend it names.
struct ProbeOverlay {
  enum class Serving { NotGiven, Multiplexer, Instance };
  std::string path;
  std::string backend;   // the file stem
  std::string endpoint;  // as written
  Serving serving = Serving::NotGiven;
  std::optional<std::string> model;  // an instance's model
  std::optional<OpenAiApi> api;
  std::optional<BackendKind> kind;
};

struct StagedBackend {
  BackendConfig config;
  std::optional<BackendOverrides> overrides;
  std::optional<ProbeOverlay> probe;
};

struct StagedBackends {
  std::vector<StagedBackend> entries;
  std::vector<ProbeOverlay> pending;
  bool dropin_staged = false;
};

struct Destination {
  std::optional<std::string> endpoint;
  std::optional<std::string> model_path;
  bool operator==(const Destination&) const = default;
};

// The endpoint when not empty, the model path when present and not empty.
Destination clone_destination(const BackendConfig& backend);
// An HTTP endpoint, or a model path with kind embedded or unset.
bool has_destination(const BackendConfig& backend);

struct NameMatch {
  enum class Kind { None, One, Several };
  Kind kind = Kind::None;
  std::size_t position = 0;  // of the first match
};
NameMatch find_backend_by_name(const std::vector<StagedBackend>& staged, std::string_view name);

void stage_default_backend(StagedBackends& staged, BackendConfig backend);

// Each staged backend with its probe overlay applied and its destination normalised.
std::vector<BackendConfig> effective_backend_list(const std::vector<StagedBackend>& staged);

// A warning of backend staging: sent once per process as a diagnostic event.
void warn_backend_dropin(const std::string& text);

void attach_probe_records(StagedBackends& staged);

// Attaches what is pending, then gives each backend with its kept overlay and its overrides
// applied, normalised, in staged order.
std::vector<BackendConfig> finish_staged_backends(StagedBackends& staged);

}  // namespace dorv_core::config::backend
