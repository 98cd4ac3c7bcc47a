/*
 * Field tables for the DGX configuration: a node record, a formation record, and the top-level
 * record with the active choice and the lists of nodes and formations. The macro generates
 * DgxConfig's readers. Node and formation readers are written out: the tree reader of nodes
 * returns the whole list, and separate document readers return either one node or the list.
 */
#include "dorv-core/src/config/dgx_config.hpp"

namespace dorv_core::config {

const RecordSpec<DgxNode>& DgxNode::spec() {
  using N = DgxNode;
  static const RecordSpec<N> spec{
      "DgxNode",
      {
          field<&N::name, String>("name", Presence::Default),
          field<&N::ollama, String>("ollama", Presence::Optional),
          field<&N::ollama_lb, String>("ollama_lb", Presence::Optional),
          field<&N::in_cluster, String>("in_cluster", Presence::Optional),
          field<&N::vllm, String>("vllm", Presence::Optional),
          field<&N::ssh_host, String>("ssh_host", Presence::Optional),
          field<&N::ssh_user, String>("ssh_user", Presence::Optional),
      },
  };
  return spec;
}

const RecordSpec<DgxFormation>& DgxFormation::spec() {
  using D = DgxFormation;
  static const RecordSpec<D> spec{
      "DgxFormation",
      {
          field<&D::name, String>("name", Presence::Required),
          field<&D::model, String>("model", Presence::Required),
          field<&D::endpoint, EnumOf<DgxEndpoint>>("endpoint", Presence::Default),
      },
  };
  return spec;
}

const RecordSpec<DgxConfig>& DgxConfig::spec() {
  using D = DgxConfig;
  static const RecordSpec<D> spec{
      "DgxConfig",
      {
          field<&D::active_node, String>("active_node", Presence::Optional),
          field<&D::active_endpoint, EnumOf<DgxEndpoint>>("active_endpoint", Presence::Default),
          field<&D::active_model, String>("active_model", Presence::Optional),
          field<&D::nodes, ListOf<RecordOf<DgxNode>>, Mark::NonEmpty>("nodes", Presence::Default),
          field<&D::formations, ListOf<RecordOf<DgxFormation>>, Mark::NonEmpty>("formations", Presence::Default),
      },
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(DgxConfig, dgx_config)

Read<std::size_t> match_dgx_node_key(std::string_view key) { return DgxNode::spec().match_key(key); }
// Reads one node table; read_dgx_node_list_from_document below reads the list.
Read<DgxNode> read_dgx_node_from_document(const toml::Value& value) {
  return RecordOf<DgxNode>::read<DocumentFlavour>(value);
}
Read<std::vector<DgxNode>> read_dgx_node_from_value(toml::Node& value) {
  return ListOf<RecordOf<DgxNode>>::read<TreeFlavour>(value);
}
Read<std::vector<DgxNode>> read_dgx_node_list_from_document(const toml::Value& value) {
  return ListOf<RecordOf<DgxNode>>::read<DocumentFlavour>(value);
}
Read<std::vector<DgxFormation>> read_dgx_formation_from_value(toml::Node& value) {
  return ListOf<RecordOf<DgxFormation>>::read<TreeFlavour>(value);
}
Read<std::vector<DgxFormation>> read_dgx_formation_from_document(const toml::Value& value) {
  return ListOf<RecordOf<DgxFormation>>::read<DocumentFlavour>(value);
}

}  // namespace dorv_core::config
