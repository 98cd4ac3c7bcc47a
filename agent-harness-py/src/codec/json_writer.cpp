/*
 * Writes compact JSON: strings through json::write_string, and arrays by joining values written by
 * json::write.
 */
#include "agent-harness-py/src/codec/json_writer.hpp"

namespace agent_harness_py {
void write_json_string(std::string& out, std::string_view text) { json::write_string(out, text); }
}  // namespace agent_harness_py

namespace agent_harness_py::codec {

void write_json_array(std::span<const json::Value> values, std::string& out) {
  out.push_back('[');
  // first suppresses the comma before the first element, so an empty span writes exactly "[]".
  bool first = true;
  for (const auto& v : values) {
    if (!first) out.push_back(',');
    first = false;
    json::write(out, v);
  }
  out.push_back(']');
}

}  // namespace agent_harness_py::codec
