// Drop-in directories: records kept one per file under `backends`, `bundles`, `loadouts`,
// `crews` and `dgx` inside the configuration directory and the project's `.dorv` directory.
// A drop-in file is named `<stem>.toml` (the stem not empty, the extension exactly `toml`);
// files are taken in byte order of their names and folded in by stem, a later file replacing an
// earlier record whole. Drop-ins never fail a load: a file that cannot be used is passed over,
// at most with a diagnostic event.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorv-core/src/config/config.hpp"
#include "dorv-core/src/config/config_warning.hpp"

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

// The project `.dorv` directory, held open, beneath which a kind directory is read: the kind
// directory is opened through that descriptor and it and each of its files are judged by the
// project trust test (project_trust.hpp) on their own descriptors; what fails is skipped with
// one notice to `sink` naming it.
struct ProjectDropins {
  int dir = -1;
  const WarningSink* sink = nullptr;
};

// Hands each usable drop-in file of `dir` to `take`, in the order of list_toml_files, each read
// as read_dropin_file reads it, until `take` gives false. With `project`, `dir` is a kind
// directory of that `.dorv`.
void for_each_dropin(const std::string& dir, const ProjectDropins* project, const std::function<bool(DropinFile&)>& take);

void load_bundle_dropins(Config& config, const std::string& dir, const ProjectDropins* project = nullptr);
void load_loadout_dropins(Config& config, const std::string& dir, const ProjectDropins* project = nullptr);
void load_crew_dropins(Config& config, const std::string& dir, const ProjectDropins* project = nullptr);
void load_dgx_node_dropins(Config& config, const std::string& dir, const ProjectDropins* project = nullptr);

}  // namespace dorv_core::config
