#include "agent-harness-py/src/codec/json_writer.hpp"

namespace agent_harness_py {
void write_json_string(std::string& out, std::string_view text) { json::write_string(out, text); }
}  // namespace agent_harness_py

namespace agent_harness_py::codec {

std::string& JsonObject::key(std::string_view name) {
  if (!first_) out_.push_back(',');
  first_ = false;
  write_json_string(out_, name);
  out_.push_back(':');
  return out_;
}

void write_cid_entry_json(JsonObject& obj, std::string_view key, const content_codec::Cid& cid) {
  write_json_string(obj.key(key), cid.to_string());
}

void write_string_entry_json(JsonObject& obj, std::string_view key, std::string_view value) {
  write_json_string(obj.key(key), value);
}

void write_json_array(std::span<const json::Value> values, std::string& out) {
  out.push_back('[');
  bool first = true;
  for (const auto& v : values) {
    if (!first) out.push_back(',');
    first = false;
    json::write(out, v);
  }
  out.push_back(']');
}

}  // namespace agent_harness_py::codec
