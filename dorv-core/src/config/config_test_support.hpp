// Helpers shared by the configuration reader tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dorv-core/src/config/document_values.hpp"
#include "platform/toml/parse.hpp"

namespace dorv_core::config::testing {

inline toml::Document document(std::string text) {
  auto doc = toml::parse(std::move(text));
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message);
  return doc ? std::move(*doc) : toml::Document{};
}

// The generic value tree of a document.
inline toml::Node tree(std::string text) {
  toml::Document doc = document(std::move(text));
  auto node = read_toml_table_from_document(doc.root);
  EXPECT_TRUE(node.has_value()) << (node ? "" : node.error().message());
  return node ? std::move(*node) : toml::Node{};
}

// The value of `v` in "v = <text>".
struct Single {
  explicit Single(const std::string& text) : text("v = " + text + "\n"), doc(document(this->text)) {}
  const toml::Value& value() const { return doc.root.entries.at(0).value; }
  // The value in the generic value tree, built on first use.
  toml::Node& tree_value() {
    if (node.table.empty()) node = tree(text);
    return node.table.at(0).value;
  }
  std::string text;
  toml::Document doc;
  toml::Node node;
};

// The error's message, or "ok".
template <class T>
std::string outcome(const Read<T>& r) {
  return r ? "ok" : r.error().message();
}

inline std::string rendered(ReadError e, const toml::Document& doc) {
  e.attach_document(std::make_shared<const std::string>(doc.source));
  return e.render();
}

}  // namespace dorv_core::config::testing
