// The checks of the backends and providers as the layers give them: every name present and
// unique (backends and providers each in their own set), and no backend with both an
// endpoint and a model path.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "dorv-core/src/config/backend_config.hpp"
#include "dorv-core/src/config/providers.hpp"

namespace dorv_core::config::backend {

std::expected<void, std::string> check_configured_backends(const std::vector<BackendConfig>& backends,
                                                           const std::vector<ProviderConfig>& providers);

// "backend `{}` declares BOTH an endpoint and a model_path — a backend has ONE destination; remove one"
std::string both_destinations_message(const std::string& name);

}  // namespace dorv_core::config::backend
