/*
 * Turns parsed document values into the generic node tree, skips ignored values, and parses file
 * text while keeping the source for error rendering. read_toml_table_from_document recurses
 * through arrays and tables. Each failure is placed at the span of the value that caused it, and
 * its key path is prefixed on the way back up. Numbers go through DocumentFlavour, so an
 * overflowing literal is reported here the same way typed reading reports it.
 */
#include "dorv-core/src/config/document_values.hpp"

#include <fmt/format.h>

#include "dorv-core/src/config/flavour.hpp"
#include "dorv-core/src/config/found.hpp"
#include "platform/toml/parse.hpp"

namespace dorv_core::config {

// Skipping still converts every number, so an overflowing literal under an ignored key fails the
// read.
Read<void> skip_value_from_document(const toml::Value& value) { return DocumentFlavour::skip(value); }

Read<toml::DateTime> parse_toml_datetime_text(std::string_view text) {
  auto dt = toml::parse_datetime(text);
  if (!dt) return Fail(ReadError(dt.error().message()));
  return *dt;
}

Read<toml::Node> read_toml_table_from_document(const toml::Value& v) {
  auto placed = [&](ReadError e) {
    e.place(v.span);
    return Fail(std::move(e));
  };
  switch (v.kind) {
    case toml::Kind::String: return toml::Node::of_string(v.text);
    case toml::Kind::Boolean: return toml::Node::of_boolean(v.boolean);
    // An integer that fits i64 is kept. One that fits only u64 fails with the same text the TOML
    // writer uses. Any other fit (the 128-bit ones) is reported as an invalid type, placed at the
    // value.
    case toml::Kind::Integer: {
      auto n = DocumentFlavour::integer(v);
      if (!n) return Fail(n.error());
      switch (n->fit) {
        case toml::IntegerFit::I64: return toml::Node::of_integer(n->as_i64());
        case toml::IntegerFit::U64: return placed(ReadError("u64 value was too large"));
        default: return placed(invalid_type(found_integer(*n), "any valid TOML value"));
      }
    }
    case toml::Kind::Float: {
      auto d = DocumentFlavour::floating(v);
      if (!d) return Fail(d.error());
      return toml::Node::of_float(*d);
    }
    case toml::Kind::DateTime: {
      auto dt = parse_toml_datetime_text(v.datetime.text());
      if (!dt) return placed(dt.error());
      return toml::Node::of_datetime(*dt);
    }
    case toml::Kind::Array: {
      toml::Node out = toml::Node::empty_array();
      out.array.reserve(v.items.size());
      for (const toml::Value& item : v.items) {
        auto node = read_toml_table_from_document(item);
        if (!node) return Fail(node.error());
        out.array.push_back(std::move(*node));
      }
      return out;
    }
    case toml::Kind::Table: {
      // A table led by the reserved date-time key is the shape DocumentFlavour::datetime_as_table
      // builds. Its string value is parsed back into a date-time, and errors are placed at that
      // string and prefixed with the key.
      if (!v.entries.empty() && v.entries.front().key == kDateTimeKey) {
        const toml::Value& text = v.entries.front().value;
        if (text.kind != toml::Kind::String) {
          auto found = DocumentFlavour::found(text);
          if (!found) return Fail(found.error());
          return Fail(invalid_type(*found, "string containing a datetime").place(text.span).prefix_key(std::string(kDateTimeKey)));
        }
        auto dt = parse_toml_datetime_text(text.text);
        if (!dt) return Fail(dt.error().place(text.span).prefix_key(std::string(kDateTimeKey)));
        return toml::Node::of_datetime(*dt);
      }
      toml::Node out = toml::Node::empty_table();
      out.table.reserve(v.entries.size());
      for (const toml::Entry& e : v.entries) {
        auto node = read_toml_table_from_document(e.value);
        if (!node) return Fail(std::move(node.error().place(e.value.span).prefix_key(e.key)));
        if (!out.table.empty() && out.table.back().key == e.key)
          return Fail(ReadError(fmt::format("duplicate key: `{}`", e.key)).place(e.key_span()));
        out.table.push_back(toml::NodeEntry{e.key, std::move(*node)});
      }
      return out;
    }
  }
  // Reached only for a kind outside the switch, and gives a default-constructed node.
  return toml::Node{};
}

}  // namespace dorv_core::config

namespace dorv_core::config {

Read<toml::Document> parse_document(std::string text, toml::Version version) {
  // The text is copied before it is moved into the parser, so a syntax error can still carry the
  // whole source for the five-line rendering.
  auto shared = std::make_shared<const std::string>(text);
  auto doc = toml::parse(std::move(text), version);
  if (!doc) return Fail(ReadError(doc.error().message).place(doc.error().span).attach_document(std::move(shared)));
  return std::move(*doc);
}

}  // namespace dorv_core::config
