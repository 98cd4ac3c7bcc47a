/*
 * Turns a parsed JSON value into a DAG value tree by visiting whichever alternative it holds,
 * recursing through arrays and objects, then hands the tree to the canonical DAG-CBOR encoder and
 * wraps any encoder failure as a codec error.
 */
#include "content-codec/json_value.hpp"

#include "content-codec/dag_cbor.hpp"

namespace content_codec {

namespace {

struct FromJson {
  DagValue operator()(const json::Null&) const { return DagNull{}; }
  DagValue operator()(bool b) const { return b; }
  DagValue operator()(std::uint64_t u) const { return DagInteger{false, u}; }
  DagValue operator()(std::int64_t i) const {
    if (i >= 0) return DagInteger{false, static_cast<std::uint64_t>(i)};
    // Negative integers use the CBOR form -1 - n, so -5 is stored as 4; writing -(i + 1) rather
    // than -i - 1 keeps INT64_MIN from overflowing, since -(INT64_MIN + 1) is INT64_MAX.
    return DagInteger{true, static_cast<std::uint64_t>(-(i + 1))};
  }
  DagValue operator()(double d) const { return d; }
  DagValue operator()(const std::string& s) const { return s; }
  DagValue operator()(const json::Array& a) const {
    DagList items;
    items.reserve(a.size());
    for (const auto& v : a) items.push_back(dag_from_json(v));
    return items;
  }
  DagValue operator()(const json::Object& o) const {
    DagMap entries;
    for (const auto& [k, v] : o) entries.emplace(k, dag_from_json(v));
    return entries;
  }
};

}  // namespace

DagValue dag_from_json(const json::Value& value) { return std::visit(FromJson{}, value.v); }

std::expected<Bytes, CodecError> encode_json_value(const json::Value& value) {
  auto bytes = encode_dag(dag_from_json(value));
  if (!bytes) return std::unexpected(CodecError::encode_failed(std::move(bytes.error())));
  return std::move(*bytes);
}

}  // namespace content_codec
