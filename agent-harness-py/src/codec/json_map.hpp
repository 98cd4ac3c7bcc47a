// Building JSON objects member by member, and JSON numbers from canonical negative integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "content-codec/dag_value.hpp"
#include "platform/json/json.hpp"

namespace agent_harness_py::codec {

// A JSON object under construction; a later insert under the same key replaces the earlier value.
struct JsonMapBuilder {
  json::Object object;
  std::optional<std::string> pending_key;

  void serialize_key(std::string key) { pending_key = std::move(key); }
};

void json_map_insert(JsonMapBuilder& map, std::string key, json::Value value);
// Inserts under the key set by serialize_key; "serialize_value called before serialize_key" when
// no key is set.
json::Result<void> json_map_serialize_value(JsonMapBuilder& map, const json::Value& value);

// A canonical negative integer (-1 - magnitude) as a JSON number; "JSON number out of range"
// below -9223372036854775808.
json::Result<json::Value> negative_json_number(const content_codec::DagInteger& n);

}  // namespace agent_harness_py::codec
