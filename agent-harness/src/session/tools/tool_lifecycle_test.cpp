/*
 * Tests tool-call normalisation and the batch-envelope check on their own. It then drives a
 * session through request, reply, begin_tool_batch, start_tool_call and record_tool_return to see
 * how a native execution class lands in a slot. Each session test opens a fresh default session
 * and records an openai request and a reply first, because begin_tool_batch needs the current
 * pending reply. A call must be started before it can return.
 */
#include "agent-harness/src/session/tools/tool_lifecycle.hpp"

#include <gtest/gtest.h>

#include "agent-harness/src/session/exchanges.hpp"
#include "agent-harness/src/session/requests.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/session/tools/call_normalisation.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {
namespace {

using codec::ExecutionClass;
using codec::ToolReturnKind;

::json::Value parse(std::string_view text) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
  auto v = ::json::parse(text);
  EXPECT_TRUE(v) << text;
  return *v;
}

TEST(ToolCalls, NormalisationTable) {
  struct Case {
    const char* call;
    const char* normalized;  // or the error message
  };
  // The expected outputs show the normalized shape: keys sorted and arguments strings parsed into
  // objects. The identifier comes from call_id when that key is present and from id otherwise; it
  // is empty when call_id is not a string or neither key exists. A padded name such as " read " is
  // kept as it is, but a whitespace-only name counts as absent. Input, when present, decides the
  // arguments, even over an unparsable arguments string. A null input fails, and an empty
  // arguments string fails with the parser's own message.
  const Case cases[] = {
      {R"({"id":"a","type":"function","function":{"name":"read","arguments":"{\"p\":1}"}})",
       R"({"function":{"arguments":{"p":1},"name":"read"},"id":"a"})"},
      {R"({"type":"tool_use","id":"b","name":" read ","input":{}})", R"({"function":{"arguments":{},"name":" read "},"id":"b"})"},
      {R"({"type":"function_call","call_id":"c","id":"x","name":"read","arguments":"{}"})",
       R"({"function":{"arguments":{},"name":"read"},"id":"c"})"},
      {R"({"function":null,"name":"n","arguments":{}})", R"({"function":{"arguments":{},"name":"n"},"id":""})"},
      {R"({"name":"n","input":{"a":1},"arguments":"not json"})", R"({"function":{"arguments":{"a":1},"name":"n"},"id":""})"},
      {R"({"call_id":7,"id":"x","name":"n","input":{}})", R"({"function":{"arguments":{},"name":"n"},"id":""})"},
      {R"({"function":"x"})", "tool function name is absent"},
      {R"({"function":{"name":" \t"}})", "tool function name is absent"},
      {R"([1])", "tool function name is absent"},
      {R"({"name":"n","input":null,"arguments":{}})", "tool arguments must be a normalized object"},
      {R"({"name":"n","arguments":"[1]"})", "tool arguments must be a normalized object"},
      {R"({"name":"n"})", "tool arguments must be a normalized object"},
      {R"({"name":"n","arguments":""})", "EOF while parsing a value at line 1 column 0"},
  };
  // A case passes either by matching the written JSON or, on refusal, by matching the error
  // message.
  for (const Case& c : cases) {
    auto got = tools::normalize_tool_call(parse(c.call));
    if (got)
      EXPECT_EQ(::json::write(*got), c.normalized) << c.call;
    else
      EXPECT_EQ(got.error().message, c.normalized) << c.call;
  }
}

TEST(ToolCalls, EnvelopeUnknownFormatReportsIdsFirst) {
  const std::vector<::json::Value> calls{parse(R"({"function":{"arguments":{},"name":"n"},"id":""})")};
  // With the unsupported format "other", an empty identifier is still reported before the format
  // itself.
  auto r = tools::check_batch_envelope(std::string("other"), calls, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "tool correlation IDs must be nonempty and unique");
  const std::vector<::json::Value> named{parse(R"({"function":{"arguments":{},"name":"n"},"id":"i"})")};
  // Once the id is nonempty, the same call reaches the format error.
  r = tools::check_batch_envelope(std::string("other"), named, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "unsupported tool wire format");
}

// The native return form: its execution class decides the kind, and the verifier holds the two
// together.
TEST(ToolCalls, NativeExecutionClasses) {
  struct Case {
    ExecutionClass execution;
    const char* state;
  };
  // Only Failed and TimedOut put the slot in the failed state; Passed, Denied and Unavailable all
  // count as returned.
  const Case cases[] = {{ExecutionClass::Passed, "returned"},  {ExecutionClass::Failed, "failed"},
                        {ExecutionClass::Denied, "returned"},  {ExecutionClass::TimedOut, "failed"},
                        {ExecutionClass::Unavailable, "returned"}};
  for (const Case& c : cases) {
    Session s = std::move(*Session::open(default_config()));
    const std::vector<::json::Value> user{parse(R"({"role":"user","content":"go"})")};
    // Records a request in the openai format and a reply to it, so that the reply is current and
    // pending as begin_tool_batch requires.
    auto recorded = record_rendered_request(s, parse("{}"), "openai", user);
    ASSERT_TRUE(recorded) << recorded.error().display();
    auto reply = record_reply(s, recorded->request, content_codec::as_bytes(std::string_view("r")));
    ASSERT_TRUE(reply);
    const std::vector<::json::Value> calls{parse(R"({"function":{"arguments":{},"name":"run"},"id":"a"})")};
    // The batch transcript ends with the assistant message carrying the same call id a.
    const std::vector<::json::Value> messages{
        user[0], parse(R"({"role":"assistant","tool_calls":[{"id":"a","function":{"name":"run","arguments":{}}}]})")};
    auto inv = begin_tool_batch(s, *reply, calls, messages);
    ASSERT_TRUE(inv) << inv.error().display();
    ASSERT_TRUE(start_tool_call(s, (*inv)[0]));
    auto ret = record_tool_return(s, (*inv)[0], content_codec::as_bytes(std::string_view("out")),
                                  ToolReturn::native(c.execution, {}));
    ASSERT_TRUE(ret) << ret.error().display();
    auto slot = tools::find_invocation(s, (*inv)[0]);
    ASSERT_TRUE(slot);
    EXPECT_EQ(tools::call_state_word(slot->state), c.state);
    EXPECT_EQ(slot->execution, c.execution);
    // A native class is written under the execution key as a string, not as null.
    EXPECT_NE(tools::tool_call_json(*slot).find(R"("execution":")"), std::string::npos);
  }
}

TEST(ToolCalls, ExecutionClassDifferingFromTheKindIsRefusedAndAborts) {
  Session s = std::move(*Session::open(default_config()));
  const std::vector<::json::Value> user{parse(R"({"role":"user","content":"go"})")};
  auto recorded = record_rendered_request(s, parse("{}"), "openai", user);
  auto reply = record_reply(s, recorded->request, content_codec::as_bytes(std::string_view("r")));
  const std::vector<::json::Value> calls{parse(R"({"function":{"arguments":{},"name":"run"},"id":"a"})")};
  const std::vector<::json::Value> messages{
      user[0], parse(R"({"role":"assistant","tool_calls":[{"id":"a","function":{"name":"run","arguments":{}}}]})")};
  auto inv = begin_tool_batch(s, *reply, calls, messages);
  ASSERT_TRUE(inv);
  ASSERT_TRUE(start_tool_call(s, (*inv)[0]));
  // A hand-built form pairs Observed with TimedOut, which native would have turned into Failed.
  ToolReturn form{ToolReturnKind::Observed, {}, ExecutionClass::TimedOut};
  // record_tool_return does not compare the execution with the kind itself. The mismatch passes
  // its prologue, the event is committed, and the verifier then refuses the appended record.
  auto ret = record_tool_return(s, (*inv)[0], content_codec::as_bytes(std::string_view("out")), form);
  ASSERT_FALSE(ret);
  EXPECT_EQ(ret.error().message, "native execution classification differs from return kind");
  // A refusal after the commit prologue aborts the session.
  EXPECT_TRUE(s.aborted);
}

}  // namespace
}  // namespace agent_harness::session
