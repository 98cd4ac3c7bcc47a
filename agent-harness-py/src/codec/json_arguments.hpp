// Readers of the JSON text arguments of the harness methods: one value of any kind, an array of
// values whose shape the operation checks later, and an array of identifier texts. All skip
// surrounding blanks, refuse anything after the value ("trailing characters") and nest at most
// 127 levels.
#pragma once

#include <string_view>
#include <vector>

#include "content-codec/cid.hpp"
#include "platform/json/json.hpp"

namespace agent_harness_py {

json::Result<json::Value> parse_json_value(std::string_view text);
json::Result<std::vector<json::Value>> parse_messages_json(std::string_view text);
// An array of strings, each an identifier text of the structured-record profile; an element that
// is none fails with the identifier's own error text, placed right after the element.
json::Result<std::vector<content_codec::Cid>> parse_sources_json(std::string_view text);

}  // namespace agent_harness_py
