// Compact JSON writing helpers of the Python layer: strings through the system's one escaping
// rule, objects built member by member, and arrays of JSON values. Described records are written
// from their descriptions (content-codec/records/record_json_writer.hpp).
#pragma once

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

 private:
  std::string& out_;
  bool first_ = true;
};

// The member with the identifier's text form.
void write_cid_entry_json(JsonObject& obj, std::string_view key, const content_codec::Cid& cid);
void write_string_entry_json(JsonObject& obj, std::string_view key, std::string_view value);

// "[" the values written compactly, joined by ",", "]".
void write_json_array(std::span<const json::Value> values, std::string& out);

}  // namespace agent_harness_py::codec
