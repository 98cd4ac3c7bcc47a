// The `discovery` section (where local inference servers are looked for; an absent key
// takes the built-in value) and the `network` section (the host-name suffixes the operator
// owns; unknown keys refused). Values are stored exactly as written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dorv-core/src/config/providers.hpp"
#include "dorv-core/src/config/record.hpp"

namespace dorv_core::config {

struct Discovery {
  std::vector<std::string> hosts{"localhost"};
  std::vector<std::uint16_t> ollama_ports{11434};
  std::vector<std::uint16_t> vllm_ports{8000, 8080, 8001, 8002, 8003};
  static const RecordSpec<Discovery>& spec();
  bool operator==(const Discovery&) const = default;
};

// ["localhost"], [11434], [8000, 8080, 8001, 8002, 8003].
Discovery default_discovery();

struct NetworkConfig {
  std::vector<std::string> owned_suffixes;
  static const RecordSpec<NetworkConfig>& spec();
  bool operator==(const NetworkConfig&) const = default;
};

Read<std::size_t> match_discovery_key(std::string_view key);
Read<Discovery> read_discovery_from_value(toml::Node& value);
Read<Discovery> read_discovery_from_document(const toml::Value& value);
Read<std::size_t> match_network_config_key(std::string_view key);
Read<NetworkConfig> read_network_config_from_value(toml::Node& value);
Read<NetworkConfig> read_network_config_from_document(const toml::Value& value);

}  // namespace dorv_core::config
