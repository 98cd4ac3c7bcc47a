// Reading one configuration file: its text (through the label migration), the whole-document
// reader (`Config.load`) and the value tree a layer contributes to the layered loader.
//
// Configuration files are opened close-on-exec and non-blocking, must be regular files on the
// open descriptor, and are read up to kConfigFileLimit bytes: a FIFO, a device or a huge file
// is an unreadable file, never a hang or a memory hog.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "dorv-core/src/config/config.hpp"
#include "dorv-core/src/config/config_warning.hpp"
#include "dorv-core/src/error/core_error.hpp"
#include "platform/toml/node.hpp"

namespace dorv_core::config {

inline constexpr std::size_t kConfigFileLimit = std::size_t{16} << 20;

template <class T>
using Loaded = std::expected<T, error::CoreError>;

// The bytes of the configuration file at `path` as UTF-8 text; a file that is not valid UTF-8
// fails with "stream did not contain valid UTF-8".
std::expected<std::string, error::IoError> read_config_bytes(const std::string& path);

// The text to parse: the file's text, or the translation the label migration gives; the file is
// rewritten only when it lies inside the configuration directory.
Loaded<std::string> read_config_text(const std::string& path, const WarningSink& sink);

// One file read by the whole-document reader (absent keys take the built-in defaults).
Loaded<Config> read_config_file(const std::string& path, const WarningSink& sink);

// One file's value tree, for merging.
Loaded<toml::Node> read_config_table(const std::string& path, const WarningSink& sink);

}  // namespace dorv_core::config
