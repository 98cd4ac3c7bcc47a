// Readers of the JSON text arguments of the harness methods: one value of any kind, and an array
// of values whose shape the operation checks later. Both skip surrounding blanks, refuse
// anything after the value ("trailing characters") and nest at most 127 levels.
#pragma once

#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace agent_harness_py {

json::Result<json::Value> parse_json_value(std::string_view text);
json::Result<std::vector<json::Value>> parse_messages_json(std::string_view text);

}  // namespace agent_harness_py
