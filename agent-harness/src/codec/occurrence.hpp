// An occurrence of a tool call: its ordinal and the call as a JSON value. Written as
// {"ordinal":N,"call":value}; read from that object (keys in any order) or from [N, value].
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/json/json.hpp"

namespace agent_harness::codec {

struct Occurrence {
  std::uint64_t ordinal = 0;
  ::json::Value call;  // null included
  friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

// The whole of `bytes` as one occurrence; reader errors carry their position.
::json::Result<Occurrence> read_occurrence_json(std::span<const std::uint8_t> bytes);
std::string write_occurrence_json(const Occurrence& occurrence);

}  // namespace agent_harness::codec
