/*
 * Builds the JSON values the kernel embeds from identifiers, bytes and text, and stores values
 * into objects by key. The array builders reserve the output size up front and append one element
 * per input, in order.
 */
#include "agent-harness/src/json/json_builders.hpp"

namespace agent_harness::json {

::json::Value object_array_value(std::span<const ::json::Value> values) {
  return ::json::Array(values.begin(), values.end());
}

::json::Value cid_array_value(std::span<const content_codec::Cid> cids) {
  ::json::Array out;
  out.reserve(cids.size());
  for (const auto& cid : cids) out.emplace_back(cid.to_string());
  return out;
}

::json::Value byte_array_value(std::span<const std::uint8_t> bytes) {
  ::json::Array out;
  out.reserve(bytes.size());
  // Each byte widens to an unsigned 64-bit integer, so 0xFF writes as the number 255.
  for (std::uint8_t b : bytes) out.emplace_back(std::uint64_t{b});
  return out;
}

::json::Value string_value(std::string_view text) { return ::json::Value(text); }

::json::Value user_role_value() { return ::json::Value("user"); }

void insert_string_key(::json::Object& object, std::string_view key, ::json::Value value) {
  // insert_or_assign replaces an earlier value, so storing 1 and then 2 under "k" leaves one
  // member holding 2.
  object.insert_or_assign(std::string(key), std::move(value));
}

void map_serialize_value(::json::Object& object, std::string_view key, ::json::Value value) {
  insert_string_key(object, key, std::move(value));
}

}  // namespace agent_harness::json

namespace agent_harness {
::json::Value cid_to_string(const content_codec::Cid& cid) { return ::json::Value(cid.to_string()); }
}  // namespace agent_harness
