#include "dorv-core/src/config/dropins.hpp"

#include <algorithm>
#include <memory>

#include "dorv-core/src/config/config_events.hpp"
#include "dorv-core/src/config/document_values.hpp"
#include "dorv-core/src/config/label_migration.hpp"
#include "platform/os/sorted_dir.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_core::config {
namespace {

std::string_view stem_of(std::string_view name) { return name.substr(0, name.rfind('.')); }

// Reads the record of one file with `reader`; a syntax or record error is a warning event.
template <class T>
std::optional<T> read_record(const DropinFile& file, Read<T> (*reader)(const toml::Value&), std::string_view message,
                             std::string_view target) {
  auto doc = parse_document(file.text);
  Read<T> record = doc ? reader(doc->root) : Read<T>(std::unexpected(doc.error()));
  if (record) return std::move(*record);
  if (doc) record.error().attach_document(std::make_shared<const std::string>(doc->source));
  emit_config_event({"WARN", target, std::string(message), {{"path", text::utf8_lossy(file.path)}, {"error", record.error().render()}}});
  return std::nullopt;
}

template <class T>
void load_map(std::map<std::string, T>& section, const std::string& dir, Read<T> (*reader)(const toml::Value&),
              std::string_view message, std::string_view target) {
  for (const std::string& path : list_toml_files(dir)) {
    auto file = read_dropin_file(path);
    if (!file) continue;
    if (auto record = read_record(*file, reader, message, target)) section.insert_or_assign(file->stem, std::move(*record));
  }
}

}  // namespace

bool is_dropin_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "toml";
}

std::vector<std::string> list_toml_files(const std::string& dir) {
  std::vector<std::string> out;
  auto names = os::sorted_dir_entries(dir);
  if (!names) return out;
  for (const std::string& name : *names) {
    if (!is_dropin_name(name)) continue;
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    out.push_back(path + name);
  }
  return out;
}

std::optional<DropinFile> read_dropin_file(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view stem = stem_of(std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1));
  if (!text::is_utf8(stem)) return std::nullopt;
  auto text = read_config_source(os::real_file_system(), path);
  if (!text) return std::nullopt;
  return DropinFile{path, std::string(stem), std::move(*text)};
}

void load_bundle_dropins(Config& config, const std::string& dir) {
  load_map(config.bundles, dir, &read_bundle_config_from_document, "skipping malformed bundle file",
           "dorv_core::config::profile");
}

void load_loadout_dropins(Config& config, const std::string& dir) {
  load_map(config.loadouts, dir, &read_loadout_from_document, "skipping malformed loadout file",
           "dorv_core::config::loadout");
}

void load_crew_dropins(Config& config, const std::string& dir) {
  load_map(config.crews, dir, &read_crew_from_document, "skipping malformed crew file", "dorv_core::config::crew");
}

void load_dgx_node_dropins(Config& config, const std::string& dir) {
  for (const std::string& path : list_toml_files(dir)) {
    auto file = read_dropin_file(path);
    if (!file) continue;
    auto node = read_record(*file, &read_dgx_node_from_document, "skipping malformed dgx node file", "dorv_core::config");
    if (!node) continue;
    node->name = file->stem;
    if (!config.dgx) config.dgx = DgxConfig{};
    auto& nodes = config.dgx->nodes;
    auto same = std::find_if(nodes.begin(), nodes.end(), [&](const DgxNode& n) { return n.name == node->name; });
    if (same != nodes.end())
      *same = std::move(*node);
    else
      nodes.push_back(std::move(*node));
  }
}

}  // namespace dorv_core::config
