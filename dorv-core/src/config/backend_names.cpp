/*
 * Checks a finished backend list entry by entry, returning nothing on success or the message for
 * the first blank or repeated name.
 */
#include "dorv-core/src/config/backend_names.hpp"

#include <set>

#include <fmt/format.h>

#include "platform/text/white_space.hpp"

namespace dorv_core::config::backend {

std::expected<void, std::string> validate_backend_names(const std::vector<BackendConfig>& backends) {
  // The views point into the backends' own names, so the list must not change during the call.
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < backends.size(); ++i) {
    const std::string& name = backends[i].name;
    if (text::trim(name).empty())
      return std::unexpected(fmt::format(
          "backend #{} has no name \u2014 every [[backends]] entry needs a unique `name` (selection, overrides, and card "
          "bindings are name-based)",
          i + 1));
    // Names are inserted untrimmed, so "a" and " a" count as different. A repeat is reported at
    // its second entry.
    if (!names.insert(name).second)
      return std::unexpected(fmt::format(
          "two backends share the name `{}` \u2014 backend selection is name-based everywhere (default_backend, "
          "$DORV_PROVIDER, --backend-*, card bindings), so a duplicate can activate the wrong card; rename one",
          name));
  }
  return {};
}

}  // namespace dorv_core::config::backend
