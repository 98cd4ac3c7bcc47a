// The contract of one run as the `run` journal record holds it: the authority, nine budgets,
// free host data, and the hermetic input list. Every run writes all fourteen entries; a stored
// configuration that lacks a key reads with that key's default (the byte comparison after the
// read refuses such a node).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "agent-harness/src/codec/generic_records.hpp"
#include "content-codec/records/record_table.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {

struct SessionConfig {
  std::string authority = "local-session";
  // Absent, or a JSON value other than null (a present null is written like an absent one).
  std::optional<::json::Value> authority_context;
  std::uint64_t max_catalog_entries = 64;
  std::uint64_t max_fetched_bytes = 4194304;
  std::uint64_t max_dereferences = 32;
  std::uint64_t max_navigation_calls = 8;
  std::uint64_t max_retries = 2;
  std::uint64_t max_elapsed_ms = 30000;
  std::uint64_t max_history_nodes = 100000;
  std::uint64_t max_record_bytes = 67108864;
  std::uint64_t max_slice_bytes = 16384;
  ::json::Value auxiliary;
  bool hermetic = false;
  std::set<std::string> admitted_inputs;  // bytewise order

  friend bool operator==(const SessionConfig&, const SessionConfig&) = default;
};

// The configuration of a run that names nothing else.
SessionConfig default_config();

// The configuration's one description: its canonical record, its JSON form for the host and
// the configuration the run's root commits.
constexpr auto codec_record(std::type_identity<SessionConfig>) {
  using namespace agent_harness::codec::declare;
  using C = SessionConfig;
  return record<C>(field("authority", &C::authority), field("authority_context", &C::authority_context),
                   field("max_catalog_entries", &C::max_catalog_entries, usize),
                   field("max_fetched_bytes", &C::max_fetched_bytes, usize),
                   field("max_dereferences", &C::max_dereferences, usize),
                   field("max_navigation_calls", &C::max_navigation_calls, usize),
                   field("max_retries", &C::max_retries, usize), field("max_elapsed_ms", &C::max_elapsed_ms),
                   field("max_history_nodes", &C::max_history_nodes, usize),
                   field("max_record_bytes", &C::max_record_bytes, usize),
                   field("max_slice_bytes", &C::max_slice_bytes, usize), field("auxiliary", &C::auxiliary),
                   field("hermetic", &C::hermetic), field("admitted_inputs", &C::admitted_inputs))
      .with_defaults(&default_config)
      .named("SessionConfig");
}

}  // namespace agent_harness::session
