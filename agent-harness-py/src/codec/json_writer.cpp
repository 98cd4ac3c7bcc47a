#include "agent-harness-py/src/codec/json_writer.hpp"

#include <fmt/format.h>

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

void write_cid_json(const content_codec::Cid& cid, std::string& out) { write_json_string(out, cid.to_string()); }

void write_cid_entry_json(JsonObject& obj, std::string_view key, const content_codec::Cid& cid) {
  write_cid_json(cid, obj.key(key));
}

void write_optional_cid_json(JsonObject& obj, std::string_view key, const std::optional<content_codec::Cid>& cid) {
  std::string& out = obj.key(key);
  if (cid)
    write_cid_json(*cid, out);
  else
    out += "null";
}

void write_cid_set_json(JsonObject& obj, std::string_view key, const content_codec::CidSet& cids) {
  std::string& out = obj.key(key);
  out.push_back('[');
  bool first = true;
  for (const auto& cid : cids) {
    if (!first) out.push_back(',');
    first = false;
    write_cid_json(cid, out);
  }
  out.push_back(']');
}

void write_u64_entry_json(JsonObject& obj, std::string_view key, std::uint64_t value) {
  fmt::format_to(std::back_inserter(obj.key(key)), "{}", value);
}

void write_usize_entry_json(JsonObject& obj, std::string_view key, std::uint64_t value) {
  write_u64_entry_json(obj, key, value);
}

void write_depth_json(JsonObject& obj, std::uint32_t depth) { write_u64_entry_json(obj, "depth", depth); }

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
