#include "dorv-core/src/config/config_file.hpp"

#include <memory>

#include "dorv-core/src/config/config_paths.hpp"
#include "dorv-core/src/config/document_values.hpp"
#include "platform/os/read_regular_file.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_core::config {
namespace {

error::CoreError config_error(const ReadError& e) { return error::CoreError::config(e.render()); }

}  // namespace

std::expected<std::string, error::IoError> read_config_bytes(const std::string& path) {
  auto bytes = os::read_regular_file(os::real_file_system(), path, kConfigFileLimit);
  if (!bytes) {
    if (bytes.error().code != 0) return std::unexpected(error::IoError::from_errno(bytes.error().code));
    return std::unexpected(error::IoError{error::IoKind::Other, bytes.error().text(), 0});
  }
  if (!text::is_utf8(*bytes))
    return std::unexpected(error::IoError{error::IoKind::Other, "stream did not contain valid UTF-8", 0});
  return std::move(*bytes);
}

Loaded<std::string> read_config_text(const std::string& path, const WarningSink& sink) {
  (void)sink;
  // The label migration takes over here: it reads the file itself (rewriting it under the
  // configuration lock when `may_rewrite`) and gives the text to parse.
  [[maybe_unused]] const bool may_rewrite = inside_config_dir(path, config_dir());
  auto text = read_config_bytes(path);
  if (!text) return std::unexpected(error::CoreError::io(std::move(text.error())));
  return std::move(*text);
}

Loaded<Config> read_config_file(const std::string& path, const WarningSink& sink) {
  auto text = read_config_text(path, sink);
  if (!text) return std::unexpected(std::move(text.error()));
  auto doc = parse_document(std::move(*text));
  if (!doc) return std::unexpected(config_error(doc.error()));
  auto config = read_config_from_document(*doc);
  if (!config) return std::unexpected(config_error(config.error()));
  return std::move(*config);
}

Loaded<toml::Node> read_config_table(const std::string& path, const WarningSink& sink) {
  auto text = read_config_text(path, sink);
  if (!text) return std::unexpected(std::move(text.error()));
  auto doc = parse_document(std::move(*text));
  if (!doc) return std::unexpected(config_error(doc.error()));
  auto table = read_toml_table_from_document(doc->root);
  if (!table) {
    table.error().attach_document(std::make_shared<const std::string>(doc->source));
    return std::unexpected(config_error(table.error()));
  }
  return std::move(*table);
}

}  // namespace dorv_core::config
