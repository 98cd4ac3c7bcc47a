/*
 * Turns one configuration file into either a Config or a TOML value tree. Text comes through the
 * label migration, which is given the configuration directory only when the path lies inside it.
 * The text is then parsed into a document. From there read_config_file applies the whole-document
 * reader, while read_config_table and read_judged_config_table extract the root as a generic
 * table. Operating-system failures become core I/O errors, and parse or read failures become core
 * config errors carrying the rendered message.
 */
#include "dorv-core/src/config/config_file.hpp"

#include <memory>

#include "dorv-core/src/config/config_paths.hpp"
#include "dorv-core/src/config/document_values.hpp"
#include "dorv-core/src/config/label_migration.hpp"

namespace dorv_core::config {
namespace {

// Renders the error now, so the core error carries its full text, including source lines when a
// document is attached.
error::CoreError config_error(const ReadError& e) { return error::CoreError::config(e.render()); }

Loaded<toml::Node> parse_table(std::string text) {
  auto doc = parse_document(std::move(text));
  if (!doc) return std::unexpected(config_error(doc.error()));
  auto table = read_toml_table_from_document(doc->root);
  if (!table) {
    // The table reader sees only the root node, so the document's text is attached before
    // rendering; without it the message could not quote the failing line.
    table.error().attach_document(std::make_shared<const std::string>(doc->source));
    return std::unexpected(config_error(table.error()));
  }
  return std::move(*table);
}

}  // namespace

error::IoError core_io_error(const os::IoError& e) {
  // A nonzero code is an errno and keeps its kind; a code of 0 is a failure of the layer's own
  // making, carried as Other with its text.
  if (e.code != 0) return error::IoError::from_errno(e.code);
  return error::IoError{error::IoKind::Other, e.text(), 0};
}

Loaded<std::string> read_config_text(const std::string& path, const WarningSink& sink, os::FileSystem& fs) {
  const auto dir = config_dir();
  // Passing the directory only for paths inside it is what restricts the migration's rewrite to
  // those files.
  auto text = migrate_config_text(path, inside_config_dir(path, dir) ? dir : std::nullopt, sink, fs);
  if (!text) return std::unexpected(error::CoreError::io(core_io_error(text.error())));
  return std::move(*text);
}

Loaded<Config> read_config_file(const std::string& path, const WarningSink& sink, os::FileSystem& fs) {
  auto text = read_config_text(path, sink, fs);
  if (!text) return std::unexpected(std::move(text.error()));
  auto doc = parse_document(std::move(*text));
  if (!doc) return std::unexpected(config_error(doc.error()));
  auto config = read_config_from_document(*doc);
  if (!config) return std::unexpected(config_error(config.error()));
  return std::move(*config);
}

Loaded<toml::Node> read_config_table(const std::string& path, const WarningSink& sink, os::FileSystem& fs) {
  auto text = read_config_text(path, sink, fs);
  if (!text) return std::unexpected(std::move(text.error()));
  return parse_table(std::move(*text));
}

Loaded<toml::Node> read_judged_config_table(const std::string& path, int file, const WarningSink& sink, os::FileSystem& fs) {
  const auto dir = config_dir();
  // Reads through the descriptor `file` the caller already judged, and extracts the table in the
  // same way as read_config_table.
  auto text = migrate_judged_config_text(path, file, inside_config_dir(path, dir) ? dir : std::nullopt, sink, fs);
  if (!text) return std::unexpected(error::CoreError::io(core_io_error(text.error())));
  return parse_table(std::move(*text));
}

}  // namespace dorv_core::config
