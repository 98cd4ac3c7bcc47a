// The content a run's root event commits: the run's configuration and its invocation nonce.
#include "agent-harness/src/session/session.hpp"
#include "content-codec/records/record_json_writer.hpp"

namespace agent_harness::session {

::json::Value config_to_json(const SessionConfig& c) { return content_codec::records::record_json_value(c); }

std::string run_root_content(const SessionConfig& config, const std::array<std::uint8_t, 32>& nonce) {
  ::json::Array bytes;
  for (std::uint8_t b : nonce) bytes.emplace_back(std::uint64_t{b});
  ::json::Object root;
  root.emplace("configuration", config_to_json(config));
  root.emplace("invocation_nonce", std::move(bytes));
  return ::json::write(::json::Value(std::move(root)));  // objects write their keys in byte order
}

}  // namespace agent_harness::session
