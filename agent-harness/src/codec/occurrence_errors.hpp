// JSON reader errors of the two-element `Occurrence` form {ordinal, call}, without a position.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/json/json.hpp"

namespace agent_harness::codec {

// "unknown field `{}`, expected `ordinal` or `call`"
json::Error occurrence_unknown_field(std::string_view key);
// "invalid length {}, expected struct Occurrence with 2 elements"
json::Error occurrence_invalid_length(std::size_t length);

}  // namespace agent_harness::codec
