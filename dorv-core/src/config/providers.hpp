// Command-line providers (`[[providers]]`), per-model tuning (`[[model_tuning]]`) and the
// discovery port lists. Lists keep the document's order, duplicates included; unknown keys
// are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/backend_config.hpp"
#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

// A subprocess provider: `name`, `command` and `tiers` required.
struct ProviderConfig {
  std::string name;
  std::string command;
  std::optional<std::string> model;
  std::vector<std::string> env_pass;
  std::vector<Tier> tiers;
  static const RecordSpec<ProviderConfig>& spec();
  bool operator==(const ProviderConfig&) const = default;
};

// Per-model values, keyed by `model` (required); nothing else has a default.
struct ModelTuning {
  std::string model;
  std::optional<std::uint32_t> num_ctx;
  std::optional<std::uint32_t> context_window;
  std::optional<bool> real_context_discovery;
  std::optional<std::uint64_t> mid_loop_trim_threshold;
  std::optional<std::uint64_t> mid_loop_trim_tokens;
  std::optional<std::uint64_t> max_tool_rounds;
  std::optional<std::uint64_t> workflow_grace_rounds;
  std::optional<std::uint64_t> narration_nudge_cap;
  std::optional<std::uint32_t> output_allowance;
  std::optional<OverflowRetry> overflow_retry;
  std::optional<std::uint32_t> run_allowance;
  static const RecordSpec<ModelTuning>& spec();
  bool operator==(const ModelTuning&) const = default;
};

// `ollama_ports`, `vllm_ports`: unsigned 16-bit integers in the order written. From a
// document, an element's error points at the whole list.
struct PortList {
  using T = std::vector<std::uint16_t>;
  template <class F>
  static Read<T> read(typename F::In v) {
    auto ports = ListOf<U16>::read<F>(v);
    if (ports || !F::kDocument || F::kind(v) != toml::Kind::Array) return ports;
    ReadError at_list(ports.error().message());
    F::place(at_list, v);
    return Fail(std::move(at_list));
  }
  template <class Out>
  static Written<Out> write(const T& v) {
    return ListOf<U16>::write<Out>(v);
  }
};

Read<std::size_t> match_provider_config_key(std::string_view key);
// The whole `providers` list.
Read<std::vector<ProviderConfig>> read_provider_config_from_value(toml::Node& value);
Read<std::size_t> match_model_tuning_key(std::string_view key);
// The whole `model_tuning` list.
Read<std::vector<ModelTuning>> read_model_tuning_from_value(toml::Node& value);
Read<std::vector<std::uint16_t>> read_port_list_from_value(toml::Node& value);
Read<std::vector<std::uint16_t>> read_port_list_from_document(const toml::Value& value);

}  // namespace dorv_core::config
