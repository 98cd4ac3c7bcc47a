// Compact JSON writing for the record forms of the Python layer: strings through the system's
// one escaping rule, object members through entry writers that keep the first/not-first state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "content-codec/cid.hpp"
#include "platform/json/json.hpp"

namespace agent_harness_py {
// Appends `text` as a quoted JSON string (json::write_string).
void write_json_string(std::string& out, std::string_view text);
}  // namespace agent_harness_py

namespace agent_harness_py::codec {

using agent_harness_py::write_json_string;

// An open JSON object: "{" is written on construction, "}" by close().
class JsonObject {
 public:
  explicit JsonObject(std::string& out) : out_(out) { out_.push_back('{'); }
  // Writes "," unless this is the first member, then the key and ":"; the value follows.
  std::string& key(std::string_view name);
  void close() { out_.push_back('}'); }
  std::string& out() { return out_; }

 private:
  std::string& out_;
  bool first_ = true;
};

// An identifier as the JSON string of its text form.
void write_cid_json(const content_codec::Cid& cid, std::string& out);
void write_cid_entry_json(JsonObject& obj, std::string_view key, const content_codec::Cid& cid);
// The member with null when absent.
void write_optional_cid_json(JsonObject& obj, std::string_view key, const std::optional<content_codec::Cid>& cid);
// The member with the array of identifier texts in set order ("[]" when empty).
void write_cid_set_json(JsonObject& obj, std::string_view key, const content_codec::CidSet& cids);
void write_u64_entry_json(JsonObject& obj, std::string_view key, std::uint64_t value);
void write_usize_entry_json(JsonObject& obj, std::string_view key, std::uint64_t value);
void write_depth_json(JsonObject& obj, std::uint32_t depth);
void write_string_entry_json(JsonObject& obj, std::string_view key, std::string_view value);
// "[" the values written compactly, joined by ",", "]".
void write_json_array(std::span<const json::Value> values, std::string& out);

}  // namespace agent_harness_py::codec
