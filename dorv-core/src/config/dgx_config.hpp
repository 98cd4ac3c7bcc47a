// The `dgx` section: DGX machines (nodes, also read from DGX node drop-in files), named
// pairings of a model with an endpoint kind (formations) and the current selection. No
// relation between the fields is checked; unknown keys are ignored throughout.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

// One machine: a name, one address per `DgxEndpoint` kind and SSH access. No key required.
struct DgxNode {
  std::string name;
  std::optional<std::string> ollama;
  std::optional<std::string> ollama_lb;
  std::optional<std::string> in_cluster;
  std::optional<std::string> vllm;
  std::optional<std::string> ssh_host;
  std::optional<std::string> ssh_user;
  static const RecordSpec<DgxNode>& spec();
  bool operator==(const DgxNode&) const = default;
};

// `name` and `model` required.
struct DgxFormation {
  std::string name;
  std::string model;
  DgxEndpoint endpoint = DgxEndpoint::Ollama;
  static const RecordSpec<DgxFormation>& spec();
  bool operator==(const DgxFormation&) const = default;
};

struct DgxConfig {
  std::optional<std::string> active_node;
  DgxEndpoint active_endpoint = DgxEndpoint::Ollama;
  std::optional<std::string> active_model;
  std::vector<DgxNode> nodes;
  std::vector<DgxFormation> formations;
  static const RecordSpec<DgxConfig>& spec();
  bool operator==(const DgxConfig&) const = default;
};

Read<std::size_t> match_dgx_node_key(std::string_view key);
Read<DgxNode> read_dgx_node_from_document(const toml::Value& value);
// The whole `nodes` list.
Read<std::vector<DgxNode>> read_dgx_node_from_value(toml::Node& value);
Read<std::vector<DgxNode>> read_dgx_node_list_from_document(const toml::Value& value);
// The whole `formations` list.
Read<std::vector<DgxFormation>> read_dgx_formation_from_value(toml::Node& value);
Read<std::vector<DgxFormation>> read_dgx_formation_from_document(const toml::Value& value);
Read<std::size_t> match_dgx_config_key(std::string_view key);
Read<DgxConfig> read_dgx_config_from_value(toml::Node& value);
Read<DgxConfig> read_dgx_config_from_document(const toml::Value& value);

}  // namespace dorv_core::config
