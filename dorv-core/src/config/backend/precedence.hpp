// The shared selection precedence: $DORV_PROVIDER (set, valid UTF-8, not empty), else a
// non-empty `default_backend`, names the backend; without a selector the only backend, else
// the first `openai` backend with an endpoint, else the first with a destination.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/backend_config.hpp"

namespace dorv_core::config::backend {

struct Precedence {
  enum class Kind { Selected, NamedWithoutDestination, NamedNoMatch, NothingRoutable };
  Kind kind = Kind::NothingRoutable;
  std::size_t position = 0;  // Selected
  std::string name;          // the name given (Named*)
};

Precedence select_backend_by_precedence(const std::vector<BackendConfig>& backends,
                                        const std::optional<std::string>& default_backend);

}  // namespace dorv_core::config::backend
