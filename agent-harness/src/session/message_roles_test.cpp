/*
 * Runs a table of JSON messages through message_role, message_call_ids and tool_result_texts
 * together, checking all three results for each case and printing the message on any mismatch.
 */
#include <gtest/gtest.h>

#include "agent-harness/src/session/message_scans.hpp"

namespace agent_harness::session {
namespace {

::json::Value parse(std::string_view text) { return *::json::parse(text); }

TEST(MessageRoles, RoleCallIdsAndToolResults) {
  // Cases worth noting: a numeric role falls back to the type rule. A tool message whose content
  // is null yields no text, even though it has an output. A duplicate id, a non-string id and a
  // non-object element are dropped. A tool_use block reports its id and ignores its tool_use_id.
  struct Case {
    const char* message;
    const char* role;
    std::set<std::string> ids;
    std::vector<std::string_view> results;
  } cases[] = {
      {R"({"role":"critic","content":"x"})", "critic", {}, {}},
      {R"({"role":7,"type":"function_call","call_id":"c1"})", "assistant", {"c1"}, {}},
      {R"({"type":"function_call_output","call_id":"c1","output":"done"})", "tool", {"c1"}, {"done"}},
      {R"({"type":"reasoning"})", "assistant", {}, {}},
      {R"({"type":"message"})", "user", {}, {}},
      {R"({"role":"tool","tool_call_id":"t","content":null,"output":"o"})", "tool", {"t"}, {}},
      {R"({"role":"tool","content":"text","output":"o"})", "tool", {}, {"text"}},
      {R"("bare")", "user", {}, {}},
      {R"([{"role":"assistant"}])", "user", {}, {}},
      {R"(5)", "user", {}, {}},
      {R"({"role":"assistant","tool_calls":[{"id":"a"},{"id":"a"},{"id":3},"x"]})", "assistant", {"a"}, {}},
      {R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"u1","content":"r1"},)"
       R"({"type":"tool_result","tool_use_id":"u2","content":[1]},{"type":"text","content":"no"}]})",
       "user", {"u1", "u2"}, {"r1"}},
      {R"({"role":"assistant","content":[{"type":"tool_use","id":"b","tool_use_id":"ignored"}]})", "assistant", {"b"}, {}},
  };
  for (const Case& c : cases) {
    ::json::Value m = parse(c.message);
    EXPECT_EQ(message_role(m), c.role) << c.message;
    EXPECT_EQ(message_call_ids(m), c.ids) << c.message;
    EXPECT_EQ(tool_result_texts(m), c.results) << c.message;
  }
}

}  // namespace
}  // namespace agent_harness::session
