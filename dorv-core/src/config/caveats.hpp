// The crew clamp (`crew.clamp`): six caveats, every one required, unknown keys ignored.
// A caveat value is one of two variants, the second carrying a payload:
//   "all"                  { all = {} }       { only = ["a", "b"] }    (CaveatScope)
//   "unlimited"            { unlimited = [] } { at_most = 3 }          (CallAllowance)
// The payload word given bare is a unit variant where a value-carrying one is wanted.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

// Every element, or only those of an ordered set (repeats stored once).
template <class T>
struct CaveatScope {
  std::optional<std::set<T>> only;  // no value: all
  bool operator==(const CaveatScope&) const = default;
};

// No limit, or at most a number of calls.
struct CallAllowance {
  std::optional<std::uint64_t> at_most;  // no value: unlimited
  bool operator==(const CallAllowance&) const = default;
};

struct Caveats {
  CaveatScope<std::string> fs_read, fs_write, exec, net;
  CallAllowance max_calls;
  CaveatScope<std::uint64_t> valid_for_generation;
  static const RecordSpec<Caveats>& spec();
  bool operator==(const Caveats&) const = default;
};

Read<std::size_t> match_caveats_key(std::string_view key);
Read<Caveats> read_caveats_from_value(toml::Node& value);
Read<Caveats> read_caveats_from_document(const toml::Value& value);
Read<CaveatScope<std::string>> read_caveat_scope_from_value(toml::Node& value);
Read<CaveatScope<std::string>> read_caveat_scope_from_document(const toml::Value& value);
Read<CaveatScope<std::uint64_t>> read_generation_scope_from_value(toml::Node& value);
Read<CaveatScope<std::uint64_t>> read_generation_scope_from_document(const toml::Value& value);
Read<CallAllowance> read_call_allowance_from_value(toml::Node& value);
Read<CallAllowance> read_call_allowance_from_document(const toml::Value& value);

}  // namespace dorv_core::config
