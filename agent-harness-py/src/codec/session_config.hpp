// The session configuration as the Python host exchanges it: its JSON reader (every member
// optional, absent members take the defaults), its compact JSON writer, and the comparison that
// restore uses, all from the configuration's one description in the session kernel.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "agent-harness/src/session/session_config.hpp"
#include "platform/json/reader.hpp"

namespace agent_harness_py::codec {

using agent_harness::session::SessionConfig;

// The field names in declaration order.
std::span<const std::string_view> session_config_names();
// The key's index in declaration order, or "unknown field `{}`, expected one of ..." (no position).
json::Result<std::size_t> match_session_config_key(std::string_view key);

json::Result<SessionConfig> read_session_config_json(json::Reader& r);
// A whole argument text: the configuration, then only blanks. An absent member (and an
// "authority_context" of null) takes the default; a positional array may stop early.
json::Result<SessionConfig> session_config_from_json(std::string_view text);
// All fourteen members in declaration order; authority_context null when absent.
void write_session_config_json(const SessionConfig& config, std::string& out);

// True when any field differs; JSON values compare by kind and content (1 and 1.0 differ).
bool session_config_differs(const SessionConfig& a, const SessionConfig& b);

}  // namespace agent_harness_py::codec
