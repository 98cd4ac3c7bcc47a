// The JSON reader errors of the two-element Occurrence form.
#include <gtest/gtest.h>

#include "agent-harness/src/codec/occurrence_errors.hpp"

namespace agent_harness::codec {
namespace {

TEST(NamesInMessages, OccurrenceErrors) {
  EXPECT_EQ(occurrence_unknown_field("x").text(), "unknown field `x`, expected `ordinal` or `call`");
  EXPECT_EQ(occurrence_invalid_length(1).text(), "invalid length 1, expected struct Occurrence with 2 elements");
}

}  // namespace
}  // namespace agent_harness::codec
