/*
 * Finds drop-in files and folds their records into a Config. for_each_dropin is the single walk.
 * Without a project, it lists the directory and reads each file by path. With a project, it opens
 * the kind directory and each file through the held `.dorv` descriptor, and runs the trust test on
 * each descriptor. load_map and load_dgx_node_dropins pass each file to read_record, which turns
 * any syntax or record failure into a WARN event, so a bad file is skipped and the walk goes on.
 */
#include "dorv-core/src/config/dropins.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "dorv-core/src/config/config_events.hpp"
#include "dorv-core/src/config/document_values.hpp"
#include "dorv-core/src/config/config_replace.hpp"
#include "dorv-core/src/config/label_migration.hpp"
#include "dorv-core/src/config/project_trust.hpp"
#include "platform/os/unique_fd.hpp"
#include "platform/os/sorted_dir.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_core::config {
namespace {

// Everything before the last dot, so "a.b.toml" gives "a.b". With no dot, rfind gives npos and the
// whole name is kept.
std::string_view stem_of(std::string_view name) { return name.substr(0, name.rfind('.')); }

// A slash is added only when dir is non-empty and does not already end in one: ("d", "x.toml")
// gives "d/x.toml" and ("", "x.toml") gives "x.toml".
std::string join_path(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// Reads the record of one file with `reader`; a syntax or record error is a warning event.
template <class T>
std::optional<T> read_record(const DropinFile& file, Read<T> (*reader)(const toml::Value&), std::string_view message,
                             std::string_view target) {
  // A parse error is carried on as the record's error, so one path reports both kinds. Text is
  // attached below only when parsing succeeded, because parse_document already attaches it to
  // syntax errors.
  auto doc = parse_document(file.text);
  Read<T> record = doc ? reader(doc->root) : Read<T>(std::unexpected(doc.error()));
  if (record) return std::move(*record);
  if (doc) record.error().attach_document(std::make_shared<const std::string>(doc->source));
  emit_config_event({"WARN", target, std::string(message), {{"path", text::utf8_lossy(file.path)}, {"error", record.error().render()}}});
  return std::nullopt;
}

template <class T>
void load_map(std::map<std::string, T>& section, const std::string& dir, const ProjectDropins* project,
              Read<T> (*reader)(const toml::Value&), std::string_view message, std::string_view target) {
  for_each_dropin(dir, project, [&](DropinFile& file) {
    // Keyed by stem, so a later file in byte order replaces the record whole. A failed file leaves
    // whatever the map already held, and the walk always continues.
    if (auto record = read_record(file, reader, message, target)) section.insert_or_assign(file.stem, std::move(*record));
    return true;
  });
}

// The drop-in files of a project kind directory, opened beneath the held `.dorv` descriptor.
void for_each_project_dropin(const std::string& dir, const ProjectDropins& project,
                             const std::function<bool(DropinFile&)>& take) {
  // Only the last component of `dir` is used, and it is opened relative to the held descriptor, so
  // the kind directory is looked up beneath `.dorv`.
  const auto kind = path_file_name(dir);
  if (!kind) return;
  const std::string kind_name = *kind;
  const int held = ::openat(project.dir, kind_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (held < 0) return;  // absent or not a directory: nothing, as for any drop-in directory
  const os::UniqueFd kind_dir(held);
  struct stat st {};
  if (::fstat(kind_dir.get(), &st) != 0) return;
  // The trust test runs on the opened descriptor, so the directory judged is the one that is then
  // listed.
  if (!trusted_project_entry(kind_dir.get(), st)) {
    warn_untrusted(project.sink, "project drop-in directory", dir, true);
    return;
  }
  auto names = os::sorted_dir_entries_at(kind_dir.get());
  if (!names) return;
  for (const std::string& name : *names) {
    if (!is_dropin_name(name)) continue;
    const std::string path = join_path(dir, name);
    // A stem that is not valid UTF-8 is skipped, matching read_dropin_file.
    if (!text::is_utf8(stem_of(name))) continue;
    // O_NONBLOCK keeps the open from waiting on a FIFO; the regular-file test after fstat then
    // drops such a file.
    const int fd = ::openat(kind_dir.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    const os::UniqueFd file(fd);
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // unreadable: passed over
    if (!trusted_project_entry(file.get(), st)) {
      warn_untrusted(project.sink, "project drop-in file", path, false);
      continue;
    }
    auto text = read_config_fd(os::real_file_system(), file.get());
    if (!text) continue;
    DropinFile dropin{path, std::string(stem_of(name)), std::move(*text)};
    // A false from take stops the walk at once.
    if (!take(dropin)) return;
  }
}

}  // namespace

// "x.toml" passes, while ".toml" (dot first), "toml" (no dot) and "x.TOML" (case differs) do not.
bool is_dropin_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "toml";
}

void for_each_dropin(const std::string& dir, const ProjectDropins* project, const std::function<bool(DropinFile&)>& take) {
  // In project mode the directory is listed through the descriptor, so list_toml_files and
  // read_dropin_file are not used.
  if (project) return for_each_project_dropin(dir, *project, take);
  for (const std::string& path : list_toml_files(dir)) {
    auto file = read_dropin_file(path);
    // A file that cannot be read is passed over, and the walk continues.
    if (file && !take(*file)) return;
  }
}

std::vector<std::string> list_toml_files(const std::string& dir) {
  std::vector<std::string> out;
  auto names = os::sorted_dir_entries(dir);
  if (!names) return out;
  for (const std::string& name : *names) {
    if (!is_dropin_name(name)) continue;
    out.push_back(join_path(dir, name));
  }
  return out;
}

std::optional<DropinFile> read_dropin_file(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // The stem is taken from the part after the last slash, so a dot in a directory name does not
  // count.
  const std::string_view stem = stem_of(std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1));
  if (!text::is_utf8(stem)) return std::nullopt;
  auto text = read_config_source(os::real_file_system(), path);
  if (!text) return std::nullopt;
  return DropinFile{path, std::string(stem), std::move(*text)};
}

void load_bundle_dropins(Config& config, const std::string& dir, const ProjectDropins* project) {
  load_map(config.bundles, dir, project, &read_bundle_config_from_document, "skipping malformed bundle file",
           "dorv_core::config::profile");
}

void load_loadout_dropins(Config& config, const std::string& dir, const ProjectDropins* project) {
  load_map(config.loadouts, dir, project, &read_loadout_from_document, "skipping malformed loadout file",
           "dorv_core::config::loadout");
}

void load_crew_dropins(Config& config, const std::string& dir, const ProjectDropins* project) {
  load_map(config.crews, dir, project, &read_crew_from_document, "skipping malformed crew file", "dorv_core::config::crew");
}

void load_dgx_node_dropins(Config& config, const std::string& dir, const ProjectDropins* project) {
  for_each_dropin(dir, project, [&](DropinFile& file) {
    auto node = read_record(file, &read_dgx_node_from_document, "skipping malformed dgx node file", "dorv_core::config");
    if (!node) return true;
    // The node's name is set from the file stem, replacing any name the file held.
    node->name = file.stem;
    // The dgx section is created by the first usable node file if the configuration had none.
    if (!config.dgx) config.dgx = DgxConfig{};
    auto& nodes = config.dgx->nodes;
    // Nodes are kept in a list, not a map. A node with the same name, from the main configuration
    // or an earlier file, is replaced in its place; otherwise the node is appended.
    auto same = std::find_if(nodes.begin(), nodes.end(), [&](const DgxNode& n) { return n.name == node->name; });
    if (same != nodes.end())
      *same = std::move(*node);
    else
      nodes.push_back(std::move(*node));
    return true;
  });
}

}  // namespace dorv_core::config
