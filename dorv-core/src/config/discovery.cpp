#include "dorv-core/src/config/discovery.hpp"

namespace dorv_core::config {

Discovery default_discovery() { return Discovery{}; }

const RecordSpec<Discovery>& Discovery::spec() {
  using D = Discovery;
  static const RecordSpec<D> spec{
      "Discovery",
      {
          field<&D::hosts, StringList>("hosts", Absent::Default),
          field<&D::ollama_ports, PortList>("ollama_ports", Absent::Default),
          field<&D::vllm_ports, PortList>("vllm_ports", Absent::Default),
      },
  };
  return spec;
}

const RecordSpec<NetworkConfig>& NetworkConfig::spec() {
  static const RecordSpec<NetworkConfig> spec{
      "NetworkConfig",
      {field<&NetworkConfig::owned_suffixes, StringList, Mark::NonEmpty>("owned_suffixes", Absent::Default)},
      /*reject_unknown=*/true,
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(Discovery, discovery)
DORV_CONFIG_RECORD_READERS(NetworkConfig, network_config)

}  // namespace dorv_core::config
