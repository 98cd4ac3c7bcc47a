/*
 * Chooses a backend by the name in $DORV_PROVIDER or default_backend, or else by kind and
 * destination, and reports why nothing could be chosen. The environment variable is read afresh on
 * every call.
 */
#include "dorv-core/src/config/backend/precedence.hpp"

#include <cstdlib>

#include "dorv-core/src/config/backend/staged_backends.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_core::config::backend {

Precedence select_backend_by_precedence(const std::vector<BackendConfig>& backends,
                                        const std::optional<std::string>& default_backend) {
  using K = Precedence::Kind;
  std::optional<std::string> selector;
  const char* provider = std::getenv("DORV_PROVIDER");
  if (provider && *provider && text::is_utf8(provider))
    selector = provider;
  else if (default_backend && !default_backend->empty())
    selector = default_backend;
  // The first backend with the selector's name decides. If it has no destination the result is
  // NamedWithoutDestination, and later backends with the same name are not tried.
  if (selector) {
    for (std::size_t i = 0; i < backends.size(); ++i)
      if (backends[i].name == *selector)
        return has_destination(backends[i]) ? Precedence{K::Selected, i, {}} : Precedence{K::NamedWithoutDestination, 0, *selector};
    return {K::NamedNoMatch, 0, *selector};
  }
  // A single backend with no destination gives NothingRoutable.
  if (backends.size() == 1) return has_destination(backends[0]) ? Precedence{K::Selected, 0, {}} : Precedence{};
  for (std::size_t i = 0; i < backends.size(); ++i)
    if (backends[i].kind == BackendKind::OpenAi && !backends[i].endpoint.empty()) return {K::Selected, i, {}};
  for (std::size_t i = 0; i < backends.size(); ++i)
    if (has_destination(backends[i])) return {K::Selected, i, {}};
  return {};
}

}  // namespace dorv_core::config::backend
