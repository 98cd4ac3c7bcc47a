/*
 * Checks the configured backends and providers: first the backend names through
 * validate_backend_names, then that each backend has a single destination, then the provider
 * names. It stops at the first problem and returns that problem's message.
 */
#include "dorv-core/src/config/backend/backend_checks.hpp"

#include <set>

#include <fmt/format.h>

#include "dorv-core/src/config/backend_names.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_core::config::backend {

std::string both_destinations_message(const std::string& name) {
  return fmt::format("backend `{}` declares BOTH an endpoint and a model_path \u2014 a backend has ONE destination; remove one",
                     name);
}

std::expected<void, std::string> check_configured_backends(const std::vector<BackendConfig>& backends,
                                                           const std::vector<ProviderConfig>& providers) {
  if (auto names = validate_backend_names(backends); !names) return names;
  // An empty model_path counts as absent, so only a non-empty path beside an endpoint is refused.
  for (const BackendConfig& b : backends)
    if (!b.endpoint.empty() && b.model_path && !b.model_path->empty())
      return std::unexpected(both_destinations_message(b.name));
  // Holds views into the providers' names, valid for this call only.
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < providers.size(); ++i) {
    const std::string& name = providers[i].name;
    // Provider numbers in the message count from 1. A name of only white space counts as missing,
    // but the uniqueness check below compares the untrimmed names.
    if (text::trim(name).empty())
      return std::unexpected(fmt::format(
          "provider #{} has no name \u2014 every [[providers]] entry needs a unique `name` (selection is name-based)", i + 1));
    if (!seen.insert(name).second)
      return std::unexpected(fmt::format(
          "two providers share the name `{}` \u2014 provider selection is name-based ($DORV_PROVIDER, default_backend), so a "
          "duplicate can run the wrong one; rename one",
          name));
  }
  return {};
}

}  // namespace dorv_core::config::backend
