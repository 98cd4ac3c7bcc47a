/*
 * Describes the `discovery` and `network` records to the shared record reader, giving each field's
 * key, its reader type and its presence. With Presence::Default, an absent key keeps the struct's
 * initial value. Each spec is a function-local static, built on the first call and returned by
 * reference after that.
 */
#include "dorv-core/src/config/discovery.hpp"

namespace dorv_core::config {

Discovery default_discovery() { return Discovery{}; }

const RecordSpec<Discovery>& Discovery::spec() {
  using D = Discovery;
  static const RecordSpec<D> spec{
      "Discovery",
      {
          field<&D::hosts, StringList>("hosts", Presence::Default),
          field<&D::ollama_ports, PortList>("ollama_ports", Presence::Default),
          field<&D::vllm_ports, PortList>("vllm_ports", Presence::Default),
      },
  };
  return spec;
}

// Unlike the Discovery spec, this record refuses unknown keys and marks its suffix list NonEmpty.
const RecordSpec<NetworkConfig>& NetworkConfig::spec() {
  static const RecordSpec<NetworkConfig> spec{
      "NetworkConfig",
      {field<&NetworkConfig::owned_suffixes, StringList, Mark::NonEmpty>("owned_suffixes", Presence::Default)},
      UnknownKeys::Refuse,
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(Discovery, discovery)
DORV_CONFIG_RECORD_READERS(NetworkConfig, network_config)

}  // namespace dorv_core::config
