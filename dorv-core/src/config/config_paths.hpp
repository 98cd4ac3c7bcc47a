// Where configuration files are looked for: the home and configuration directories, the base
// file's candidates and its trust, and the project file found by walking up from the working
// directory. Every call reads the environment and the file system afresh.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dorv-core/src/config/config_warning.hpp"
#include "platform/os/io_error.hpp"
#include "platform/os/unique_fd.hpp"

namespace dorv_core::config {

// $HOME when set and valid UTF-8, else $USERPROFILE when so; the value found must not be empty.
std::optional<std::string> home_dir();
// $DORV_CONFIG_DIR when set and not empty (any bytes), else the home directory's `.dorv`.
std::optional<std::string> config_dir();

// Equal component sequences: repeated separators and inner "." are ignored, a leading "." is a
// component of its own. No file-system access.
bool paths_equal(std::string_view a, std::string_view b);
// `path` begins with every component of `dir`, in order. No file-system access.
bool path_starts_with(std::string_view path, std::string_view dir);

// Whether the label migration may rewrite the file at `path`: it names a place inside the
// configuration directory both as written and once `..` and links are resolved on both sides
// (a link inside the directory to an outside file, or `<dir>/../x`, is not inside).
bool inside_config_dir(std::string_view path, const std::optional<std::string>& dir);

struct BaseFile {
  std::string path;
  bool trusted = true;
};

// The first candidate ($DORV_CONFIG, ./dorv.toml, <configdir>/config.toml,
// /etc/dorv/config.toml) that is a regular file, with its trust: ./dorv.toml is untrusted
// unless $DORV_CONFIG names it by that very path.
std::optional<BaseFile> find_base_file();

// The project file found by the walk: its path, its `.dorv` directory held open (drop-ins are
// read beneath it) and the file itself held open, the descriptor the trust test judged (or the
// error of opening it), through which it is read.
struct ProjectConfig {
  std::string path;
  std::string dir;
  os::UniqueFd held;
  os::IoResult<os::UniqueFd> file;
};

// The nearest `.dorv/config.toml` at or above the working directory, never in the home
// directory nor above it. A `.dorv` directory, or its `config.toml`, that fails the project
// trust test (project_trust.hpp) on its opened descriptor is passed over with a notice to `sink`
// naming it, and the walk goes on upward.
std::optional<ProjectConfig> find_project_config(const WarningSink& sink);

}  // namespace dorv_core::config
