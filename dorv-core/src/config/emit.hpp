// The two forms a described configuration value is written into, and the building steps
// every value writer uses for both:
//
//   toml::Node    the configuration writer's value tree, which the layered loader merges
//                 like a file it has read: fields are left out by their marks (record.hpp);
//                 an unsigned 64-bit value above the signed range fails with "u64 value was
//                 too large"; a NaN is written with its sign bit cleared.
//   json::Value   a dump of a value as it is held: every field, an absent one as null,
//                 numbers unchanged, a float that is not finite as the text "inf", "-inf" or
//                 "nan".
//
// The first value that cannot be written ends the write with its text; values are written
// in the order of their declarations.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <string>

#include "platform/json/json.hpp"
#include "platform/toml/node.hpp"

namespace dorv_core::config {

template <class T>
using Written = std::expected<T, std::string>;

template <class Out>
struct Emit;

template <>
struct Emit<toml::Node> {
  static constexpr bool kDump = false;
  static Written<toml::Node> unsigned_int(std::uint64_t v) {
    if (v > std::uint64_t(INT64_MAX)) return std::unexpected(std::string("u64 value was too large"));
    return toml::Node::of_integer(std::int64_t(v));
  }
  static toml::Node floating(double d) { return toml::Node::of_float(std::isnan(d) ? std::copysign(d, 1.0) : d); }
  static toml::Node boolean(bool b) { return toml::Node::of_boolean(b); }
  static toml::Node string(std::string s) { return toml::Node::of_string(std::move(s)); }
  static toml::Node array() { return toml::Node::empty_array(); }
  static void push(toml::Node& array, toml::Node item) { array.array.push_back(std::move(item)); }
  static toml::Node table() { return toml::Node::empty_table(); }
  static void set(toml::Node& table, std::string key, toml::Node value) { table.set(std::move(key), std::move(value)); }
};

template <>
struct Emit<json::Value> {
  static constexpr bool kDump = true;
  static Written<json::Value> unsigned_int(std::uint64_t v) { return json::Value(v); }
  static json::Value floating(double d) {
    if (std::isnan(d)) return json::Value("nan");
    if (std::isinf(d)) return json::Value(d < 0 ? "-inf" : "inf");
    return json::Value(d);
  }
  static json::Value boolean(bool b) { return json::Value(b); }
  static json::Value string(std::string s) { return json::Value(std::move(s)); }
  static json::Value array() { return json::Value(json::Array{}); }
  static void push(json::Value& array, json::Value item) { array.as_array()->push_back(std::move(item)); }
  static json::Value table() { return json::Value(json::Object{}); }
  static void set(json::Value& table, std::string key, json::Value value) {
    (*table.as_object())[std::move(key)] = std::move(value);
  }
  static json::Value absent() { return json::Value(nullptr); }
};

}  // namespace dorv_core::config
