// The content a run's root event commits: the run's configuration and its invocation nonce.
#include "agent-harness/src/session/session.hpp"

namespace agent_harness::session {

::json::Value config_to_json(const SessionConfig& c) {
  ::json::Array inputs;
  for (const auto& s : c.admitted_inputs) inputs.emplace_back(s);
  ::json::Object o;
  o.emplace("authority", c.authority);
  o.emplace("authority_context", c.authority_context ? *c.authority_context : ::json::Value());
  o.emplace("max_catalog_entries", c.max_catalog_entries);
  o.emplace("max_fetched_bytes", c.max_fetched_bytes);
  o.emplace("max_dereferences", c.max_dereferences);
  o.emplace("max_navigation_calls", c.max_navigation_calls);
  o.emplace("max_retries", c.max_retries);
  o.emplace("max_elapsed_ms", c.max_elapsed_ms);
  o.emplace("max_history_nodes", c.max_history_nodes);
  o.emplace("max_record_bytes", c.max_record_bytes);
  o.emplace("max_slice_bytes", c.max_slice_bytes);
  o.emplace("auxiliary", c.auxiliary);
  o.emplace("hermetic", c.hermetic);
  o.emplace("admitted_inputs", std::move(inputs));
  return ::json::Value(std::move(o));
}

std::string run_root_content(const SessionConfig& config, const std::array<std::uint8_t, 32>& nonce) {
  ::json::Array bytes;
  for (std::uint8_t b : nonce) bytes.emplace_back(std::uint64_t{b});
  ::json::Object root;
  root.emplace("configuration", config_to_json(config));
  root.emplace("invocation_nonce", std::move(bytes));
  return ::json::write(::json::Value(std::move(root)));  // objects write their keys in byte order
}

}  // namespace agent_harness::session
