// The command-line backend overlay: the override set in the slot, checked on its own, then
// either a destination edit (the list becomes the one target backend, found by name or made
// as "cli") or a field-only edit of an existing backend (named, or the one the precedence
// selects, as long as the edit does not change that choice). The set is attached to its
// target and applied when the staged list is finished.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "dorv-core/src/config/backend/staged_backends.hpp"

namespace dorv_core::config::backend {

struct OverlayOutcome {
  std::optional<BackendOverrides> applied;  // the set, when one was present and applied
  std::size_t target = 0;
};

// Fails with the overlay's message; with no set present, nothing happens.
std::expected<OverlayOutcome, std::string> apply_backend_overlay(StagedBackends& staged,
                                                                 const std::optional<BackendOverrides>& overrides,
                                                                 const std::optional<std::string>& default_backend);

// After a set with a name, URL or model path was applied: `default_backend` becomes the name of
// the resolved backend at the target's position.
void record_overlay_target(std::optional<std::string>& default_backend, const std::vector<BackendConfig>& resolved,
                           const OverlayOutcome& outcome);

}  // namespace dorv_core::config::backend
