/*
 * Builds the two Occurrence reader errors by giving the shared message builders this form's field
 * names or its expected-length text.
 */
#include "agent-harness/src/codec/occurrence_errors.hpp"

#include <array>

#include "platform/json/messages.hpp"

namespace agent_harness::codec {

json::Error occurrence_unknown_field(std::string_view key) {
  static constexpr std::array<std::string_view, 2> kNames = {"ordinal", "call"};
  return json::unknown_field(key, kNames);
}

json::Error occurrence_invalid_length(std::size_t length) {
  return json::invalid_length(length, "struct Occurrence with 2 elements");
}

}  // namespace agent_harness::codec
