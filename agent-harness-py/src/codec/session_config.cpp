/*
 * Serves the session configuration's JSON exchange from the generic record templates. Field names,
 * reader, whole-text parser and writer are each an instantiation of them for SessionConfig. The
 * difference test is the configuration's equality operator, negated.
 */
#include "agent-harness-py/src/codec/session_config.hpp"

#include "content-codec/records/record_json_reader.hpp"
#include "content-codec/records/record_json_writer.hpp"
#include "content-codec/records/record_table.hpp"
#include "platform/json/messages.hpp"

namespace agent_harness_py::codec {

namespace records = content_codec::records;

std::span<const std::string_view> session_config_names() { return records::record_names<SessionConfig>(); }

json::Result<std::size_t> match_session_config_key(std::string_view key) {
  auto names = session_config_names();
  // Linear scan over the names, where the position is the answer. The first declared field matches
  // at 0, the second at 1.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == key) return i;
  // Every accepted name is passed along so the message can list them.
  return std::unexpected(json::unknown_field(key, names));
}

json::Result<SessionConfig> read_session_config_json(json::Reader& r) {
  return records::read_record_json<SessionConfig>(r);
}

json::Result<SessionConfig> session_config_from_json(std::string_view text) {
  return records::record_from_json<SessionConfig>(text);
}

void write_session_config_json(const SessionConfig& config, std::string& out) {
  records::write_record_json(config, out);
}

bool session_config_differs(const SessionConfig& a, const SessionConfig& b) { return !(a == b); }

}  // namespace agent_harness_py::codec
