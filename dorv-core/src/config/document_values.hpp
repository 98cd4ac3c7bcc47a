// What a configuration reader does with document values beyond typed reading: skipping an
// ignored value (its numbers still converted), turning a document into a generic value
// tree, and turning a date-time's text back into a date-time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dorv-core/src/config/flavour.hpp"
#include "dorv-core/src/config/read_error.hpp"
#include "platform/toml/datetime.hpp"
#include "platform/toml/node.hpp"
#include "platform/toml/value.hpp"

namespace dorv_core::config {

Read<void> skip_value_from_document(const toml::Value& value);

// The generic tree of a document value (the whole document gives a table). Integers must
// fit a signed 64-bit number; a table holding only the reserved date-time key becomes
// the date-time it names.
Read<toml::Node> read_toml_table_from_document(const toml::Value& value);

Read<toml::DateTime> parse_toml_datetime_text(std::string_view text);

}  // namespace dorv_core::config

namespace dorv_core::config {

// Parses one file's text; a TOML syntax error becomes a reading error at its position,
// with the text attached so that it renders in the five-line form. Configuration files are
// TOML 1.0; evaluation case files are read as 1.1.
Read<toml::Document> parse_document(std::string text, toml::Version version = toml::Version::v1_0);

// Reads a whole document with a reader type, the document text attached to any error.
template <class Reader>
Read<typename Reader::T> read_whole_document(const toml::Document& doc) {
  auto r = Reader::template read<DocumentFlavour>(doc.root);
  if (!r) r.error().attach_document(std::make_shared<const std::string>(doc.source));
  return r;
}

}  // namespace dorv_core::config
