// Drop-in directories: records kept one per file under `backends`, `bundles`, `loadouts`,
// `crews` and `dgx` inside the configuration directory and the project's `.dorv` directory.
// A drop-in file is named `<stem>.toml` (the stem not empty, the extension exactly `toml`);
// files are taken in byte order of their names and folded in by stem, a later file replacing an
// earlier record whole. Drop-ins never fail a load: a file that cannot be used is passed over,
// at most with a diagnostic event.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorv-core/src/config/config.hpp"

namespace dorv_core::config {

// `name` has a dot that is not its first character and exactly "toml" after its last dot.
bool is_dropin_name(std::string_view name);

// The drop-in files of `dir` (the directory joined with each name), in byte order; empty when
// the directory cannot be listed.
std::vector<std::string> list_toml_files(const std::string& dir);

// The file's stem and text, when the stem and the text are valid UTF-8 and the file can be read.
struct DropinFile {
  std::string path;
  std::string stem;
  std::string text;
};
std::optional<DropinFile> read_dropin_file(const std::string& path);

void load_bundle_dropins(Config& config, const std::string& dir);
void load_loadout_dropins(Config& config, const std::string& dir);
void load_crew_dropins(Config& config, const std::string& dir);
void load_dgx_node_dropins(Config& config, const std::string& dir);

}  // namespace dorv_core::config
