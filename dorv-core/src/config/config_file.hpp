// Reading one configuration file: its text (through the label migration), the whole-document
// reader (`Config.load`) and the value tree a layer contributes to the layered loader.
//
// Configuration files are read as the label migration reads them (label_migration.hpp):
// close-on-exec and non-blocking, regular files only (checked on the open descriptor), with a
// size bound, so that a FIFO, a device or a huge file is an unreadable file, never a hang or a
// memory hog.
#pragma once

#include <expected>
#include <string>

#include "dorv-core/src/config/config.hpp"
#include "dorv-core/src/config/config_warning.hpp"
#include "dorv-core/src/error/core_error.hpp"
#include "platform/os/file_system.hpp"
#include "platform/os/io_error.hpp"
#include "platform/toml/node.hpp"

namespace dorv_core::config {

template <class T>
using Loaded = std::expected<T, error::CoreError>;

// An operating-system failure as the core error carries it.
error::IoError core_io_error(const os::IoError& e);

// The text to parse: the file's text, or the translation the label migration gives; the file is
// rewritten only when it lies inside the configuration directory. Every file call of the
// migration goes through `fs`.
Loaded<std::string> read_config_text(const std::string& path, const WarningSink& sink,
                                     os::FileSystem& fs = os::real_file_system());

// One file read by the whole-document reader (absent keys take the built-in defaults).
Loaded<Config> read_config_file(const std::string& path, const WarningSink& sink,
                                os::FileSystem& fs = os::real_file_system());

// One file's value tree, for merging.
Loaded<toml::Node> read_config_table(const std::string& path, const WarningSink& sink,
                                     os::FileSystem& fs = os::real_file_system());

// The value tree of the file at `path` that the caller opened and judged, held as `file`: read
// through that descriptor only, and rewritten by the migration only when it lies inside the
// configuration directory and its name still names that file.
Loaded<toml::Node> read_judged_config_table(const std::string& path, int file, const WarningSink& sink,
                                            os::FileSystem& fs = os::real_file_system());

}  // namespace dorv_core::config
