#include "agent-harness-py/src/codec/session_config.hpp"

#include "agent-harness-py/src/codec/json_values.hpp"
#include "agent-harness-py/src/codec/json_writer.hpp"
#include "agent-harness/src/codec/generic_records.hpp"
#include "content-codec/records/record_table.hpp"
#include "platform/json/messages.hpp"
#include "platform/json/record.hpp"

namespace agent_harness_py::codec {

namespace {

using C = SessionConfig;
constexpr json::Presence kOpt = json::Presence::Optional;

const json::Record<C>& config_record() {
  using json::field;
  static const json::Record<C> r{
      "struct SessionConfig",
      {
          field("authority", &C::authority, read_string_json, kOpt),
          field("authority_context", &C::authority_context, peek_json_null, kOpt),
          field("max_catalog_entries", &C::max_catalog_entries, read_usize_json, kOpt),
          field("max_fetched_bytes", &C::max_fetched_bytes, read_usize_json, kOpt),
          field("max_dereferences", &C::max_dereferences, read_usize_json, kOpt),
          field("max_navigation_calls", &C::max_navigation_calls, read_usize_json, kOpt),
          field("max_retries", &C::max_retries, read_usize_json, kOpt),
          field("max_elapsed_ms", &C::max_elapsed_ms, read_u64_json, kOpt),
          field("max_history_nodes", &C::max_history_nodes, read_usize_json, kOpt),
          field("max_record_bytes", &C::max_record_bytes, read_usize_json, kOpt),
          field("max_slice_bytes", &C::max_slice_bytes, read_usize_json, kOpt),
          field("auxiliary", &C::auxiliary, read_any_json, kOpt),
          field("hermetic", &C::hermetic, read_bool_json, kOpt),
          field("admitted_inputs", &C::admitted_inputs, read_string_set_json, kOpt),
      }};
  return r;
}

}  // namespace

std::span<const std::string_view> session_config_names() { return agent_harness::codec::record_names<C>(); }

json::Result<std::size_t> match_session_config_key(std::string_view key) {
  auto names = session_config_names();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == key) return i;
  return std::unexpected(json::unknown_field(key, names));
}

json::Result<SessionConfig> read_session_config_json(json::Reader& r) {
  return json::read_record(r, config_record(), agent_harness::session::default_config());
}

json::Result<SessionConfig> session_config_from_json(std::string_view text) {
  return json::parse_record(text, config_record(), agent_harness::session::default_config());
}

void write_session_config_json(const SessionConfig& config, std::string& out) {
  JsonObject obj(out);
  write_string_entry_json(obj, "authority", config.authority);
  {
    std::string& o = obj.key("authority_context");
    if (config.authority_context)
      json::write(o, *config.authority_context);
    else
      o += "null";
  }
  write_usize_entry_json(obj, "max_catalog_entries", config.max_catalog_entries);
  write_usize_entry_json(obj, "max_fetched_bytes", config.max_fetched_bytes);
  write_usize_entry_json(obj, "max_dereferences", config.max_dereferences);
  write_usize_entry_json(obj, "max_navigation_calls", config.max_navigation_calls);
  write_usize_entry_json(obj, "max_retries", config.max_retries);
  write_u64_entry_json(obj, "max_elapsed_ms", config.max_elapsed_ms);
  write_usize_entry_json(obj, "max_history_nodes", config.max_history_nodes);
  write_usize_entry_json(obj, "max_record_bytes", config.max_record_bytes);
  write_usize_entry_json(obj, "max_slice_bytes", config.max_slice_bytes);
  json::write(obj.key("auxiliary"), config.auxiliary);
  obj.key("hermetic") += config.hermetic ? "true" : "false";
  {
    std::string& o = obj.key("admitted_inputs");
    o.push_back('[');
    bool first = true;
    for (const auto& s : config.admitted_inputs) {
      if (!first) o.push_back(',');
      first = false;
      write_json_string(o, s);
    }
    o.push_back(']');
  }
  obj.close();
}

bool session_config_differs(const SessionConfig& a, const SessionConfig& b) { return !(a == b); }

}  // namespace agent_harness_py::codec
