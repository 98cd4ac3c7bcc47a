/*
 * Checks the display prefix of each of the six kinds, an empty message, and the plain and
 * alternate debug forms, including the escaping of quotes and newlines.
 */
#include "agent-harness/src/harness_error.hpp"

#include <gtest/gtest.h>

namespace agent_harness {
namespace {

TEST(HarnessError, DisplayPrefixes) {
  struct Case {
    ErrorKind kind;
    const char* text;
  } cases[] = {
      {ErrorKind::Storage, "frame storage: m"},       {ErrorKind::Conflict, "run writer conflict: m"},
      {ErrorKind::Integrity, "frame integrity: m"},   {ErrorKind::Proposal, "invalid proposal: m"},
      {ErrorKind::Budget, "harness budget exhausted: m"}, {ErrorKind::Access, "frame access denied: m"},
  };
  for (const Case& c : cases) EXPECT_EQ((HarnessError{c.kind, "m"}.display()), c.text);
  // An empty message leaves only the prefix, with its trailing space.
  EXPECT_EQ(HarnessError::budget("").display(), "harness budget exhausted: ");
  EXPECT_EQ(HarnessError::budget("session journal").display(), "harness budget exhausted: session journal");
}

TEST(HarnessError, DebugForms) {
  EXPECT_EQ(HarnessError::conflict("x").debug(), "Conflict(\"x\")");
  // The embedded quote and the newline both come out escaped inside the quoted message.
  EXPECT_EQ(HarnessError::integrity("a\"b\n").debug(), "Integrity(\"a\\\"b\\n\")");
  EXPECT_EQ(HarnessError::storage("x").debug(true), "Storage(\n    \"x\",\n)");
}

}  // namespace
}  // namespace agent_harness
