/*
 * Fills JSON objects either by direct insert or by JsonMapBuilder's two steps, key first and then
 * value. Also turns canonical negative integers into signed JSON numbers.
 */
#include "agent-harness-py/src/codec/json_map.hpp"

namespace agent_harness_py::codec {

void json_map_insert(JsonMapBuilder& map, std::string key, json::Value value) {
  map.object.insert_or_assign(std::move(key), std::move(value));
}

json::Result<void> json_map_serialize_value(JsonMapBuilder& map, const json::Value& value) {
  // A value with no pending key is refused rather than stored under some default key.
  if (!map.pending_key) return std::unexpected(json::Error{"serialize_value called before serialize_key"});
  map.object.insert_or_assign(std::move(*map.pending_key), value);
  // Clearing the key makes a second serialize_value without a new serialize_key fail.
  map.pending_key.reset();
  return {};
}

json::Result<json::Value> negative_json_number(const content_codec::DagInteger& n) {
  // Non-negative integers go out as unsigned numbers, whatever their size.
  if (!n.negative) return json::Value(n.magnitude);
  // -1 - magnitude >= -2^63  <=>  magnitude <= 2^63 - 1
  if (n.magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(json::Error{"JSON number out of range"});
  // Magnitude 0 gives -1, and magnitude 2^63-1 gives -2^63, the int64 minimum. The range check
  // above keeps both the cast and the subtraction from overflowing.
  return json::Value(static_cast<std::int64_t>(-1 - static_cast<std::int64_t>(n.magnitude)));
}

}  // namespace agent_harness_py::codec
