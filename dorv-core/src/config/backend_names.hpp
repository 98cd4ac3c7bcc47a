// The check of a final backend list: backends are selected by name everywhere, so every
// entry needs a name that is not blank and no two entries may share one. Names are held
// untrimmed and compared byte for byte; trimming serves only the blank test.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "dorv-core/src/config/backend_config.hpp"

namespace dorv_core::config::backend {

// The first fault in list order, entries numbered from 1; both checks are made on an entry
// before the next one is looked at.
std::expected<void, std::string> validate_backend_names(const std::vector<BackendConfig>& backends);

}  // namespace dorv_core::config::backend
