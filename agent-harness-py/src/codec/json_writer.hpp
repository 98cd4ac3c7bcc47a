// Compact JSON writing helpers of the Python layer: strings through the system's one escaping
// rule and arrays of JSON values. Described records are written from their descriptions
// (content-codec/records/record_json_writer.hpp); other objects are built as JSON values.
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

// "[" the values written compactly, joined by ",", "]".
void write_json_array(std::span<const json::Value> values, std::string& out);

}  // namespace agent_harness_py::codec
