// The layered configuration: a base layer (the first file of the search order, or the
// built-in defaults) and a project layer (the nearest project file), merged with the twelve
// operator-owned sections taken only from a trusted base or the defaults; then the backend
// checks, the backend drop-ins, the built-in backend, the other drop-in kinds and the
// command-line backend overlay complete it. Nothing is kept between calls.
#pragma once

#include "dorv-core/src/config/config_file.hpp"

namespace dorv_core::config {

// Removes `providers`, `lifecycle`, `shell`, `backends`, `default_backend`, `discovery`,
// `dgx`, `scratch`, `network`, `crews`, `loadouts` and `tui` from a layer table.
void strip_operator_sections(toml::Node& table);

// The layered configuration. The base and project files are read, and migrated, through `fs`;
// the search, the project walk with its trust tests and the drop-ins use the operating system.
Loaded<Config> load_layered_config(const WarningSink& sink, os::FileSystem& fs = os::real_file_system());

// The layered configuration, whose network and other settings are published when it succeeds.
Loaded<Config> resolve_config(const WarningSink& sink);

}  // namespace dorv_core::config
