// Small builders of JSON values that the session kernel puts into templates, receipts and pages.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent-harness/src/json/json_text.hpp"
#include "content-codec/cid.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::json {

// An array holding copies of the values, in order.
::json::Value object_array_value(std::span<const ::json::Value> values);
// An array of the identifiers' text forms, in order.
::json::Value cid_array_value(std::span<const content_codec::Cid> cids);
// An array of the bytes as unsigned integers 0 to 255, in order.
::json::Value byte_array_value(std::span<const std::uint8_t> bytes);
// A string holding a copy of the text.
::json::Value string_value(std::string_view text);
// The string "user".
::json::Value user_role_value();
// Stores `value` under `key` in `object`, replacing an earlier value under that key.
void insert_string_key(::json::Object& object, std::string_view key, ::json::Value value);
void map_serialize_value(::json::Object& object, std::string_view key, ::json::Value value);

}  // namespace agent_harness::json

namespace agent_harness {
// A string holding the identifier's text form.
::json::Value cid_to_string(const content_codec::Cid& cid);
}  // namespace agent_harness
