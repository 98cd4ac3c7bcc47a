/*
 * Checks the three renderers against a table of inputs and expected texts. render folds each
 * result into one string, so OpenAI arrays, system-and-messages pairs and refusals compare alike.
 * Further tables cover how tool_use_block reads the different call shapes and the three outcomes
 * of block_text.
 */
#include "agent-harness/src/render/provider_renderers.hpp"

#include <gtest/gtest.h>

namespace agent_harness::render {
namespace {

::json::Value parse(std::string_view text) {
  auto v = ::json::parse(text);
  EXPECT_TRUE(v) << text;
  return *v;
}

std::vector<::json::Value> list(std::string_view text) { return *parse(text).as_array(); }

// Messages are written as one compact array with sorted keys, the form the expected texts use.
std::string write(const Messages& messages) { return ::json::write(::json::Value(messages)); }

// What a renderer gives, as one text: "system|messages", "|messages" without a system text, or
// "error: ..." for a refusal.
std::string render(std::string_view format, std::string_view messages) {
  // Any format name other than openai and anthropic falls through to the Responses renderer.
  auto input = list(messages);
  if (format == "openai") {
    auto r = render_openai_messages(input);
    return r ? write(*r) : "error: " + r.error().display();
  }
  // render_responses_input cannot fail, so its result is wrapped in a HarnessResult to share the
  // error path.
  auto r = format == "anthropic" ? render_anthropic_messages(input) : HarnessResult<SystemAndMessages>(
                                                                           render_responses_input(input));
  if (!r) return "error: " + r.error().display();
  // The system text is written as a JSON string, so a present empty system shows as "" before the
  // bar and an absent one as nothing.
  return (r->system ? ::json::write(::json::Value(*r->system)) : std::string()) + "|" + write(r->messages);
}

// The cases show several rules at work. A lone system message with array content passes OpenAI
// unchanged. A misplaced system message is refused by OpenAI and Anthropic but gathered by
// Responses. Empty Anthropic turns are dropped, and adjacent same-role turns merge.
TEST(ProviderRenderers, Table) {
  struct Case {
    const char* format;
    const char* messages;
    const char* expected;
  } cases[] = {
      {"openai", "[]", "[]"},
      {"anthropic", "[]", "|[]"},
      {"responses", "[]", "|[]"},
      {"openai", R"([{"role":"system","content":[1]},{"role":"user","content":"u"}])",
       R"([{"content":[1],"role":"system"},{"content":"u","role":"user"}])"},
      {"openai", R"([{"role":"system","content":[1]},{"role":"system","content":"b"}])",
       "error: invalid proposal: invalid OpenAI chat system message: content must be text before coalescing"},
      {"openai", R"([{"role":"system","content":"A","name":"n"},{"role":"system","content":"B","name":"m"},{"role":"user","content":"u"}])",
       R"([{"content":"A\n\nB","name":"n","role":"system"},{"content":"u","role":"user"}])"},
      {"openai", R"([{"role":"user","content":"u"},{"role":"system","content":"s"}])",
       "error: invalid proposal: invalid OpenAI chat message order: system messages must precede conversation "
       "history"},
      {"anthropic", R"([{"role":"user","content":"u"},{"role":"system","content":"s"}])",
       "error: invalid proposal: invalid Anthropic message order: system messages must precede conversation "
       "history"},
      {"responses", R"([{"role":"user","content":"u"},{"role":"system","content":"s"}])",
       R"("s"|[{"content":"u","role":"user"}])"},
      {"anthropic", R"([{"role":"system","content":[]}])",
       "error: invalid proposal: invalid Anthropic system message: content must be text before coalescing"},
      {"anthropic", R"([{"role":"system","content":""},{"role":"system","content":""}])", "|[]"},
      {"anthropic", R"([{"role":"system","content":"a"},{"role":"system","content":""}])", R"("a\n\n"|[])"},
      {"anthropic", R"([{"role":"user","content":"a"},{"role":"tool","content":"r","tool_call_id":"c"},{"role":"user","content":"b"}])",
       R"(|[{"content":[{"text":"a","type":"text"},{"content":"r","tool_use_id":"c","type":"tool_result"},{"text":"b","type":"text"}],"role":"user"}])"},
      {"anthropic", R"([{"role":"tool","content":5}])",
       R"(|[{"content":[{"content":"","tool_use_id":"","type":"tool_result"}],"role":"user"}])"},
      {"anthropic", R"([{"role":"assistant","content":""},{"role":"user","content":""}])", "|[]"},
      {"anthropic", R"([{"role":"developer","content":"d"}])",
       R"(|[{"content":[{"text":"d","type":"text"}],"role":"user"}])"},
      {"anthropic", R"([{"role":"assistant","content":"x \u2003\n"}])",
       R"(|[{"content":[{"text":"x","type":"text"}],"role":"assistant"}])"},
      {"anthropic", R"([{"role":"assistant","content":"x  ","tool_calls":[{"id":"i","function":{"name":"f","arguments":"{\"a\":1}"}}]}])",
       R"(|[{"content":[{"text":"x  ","type":"text"},{"id":"i","input":{"a":1},"name":"f","type":"tool_use"}],"role":"assistant"}])"},
      {"anthropic", R"([{"role":"assistant","content":"a"},{"role":"assistant","content":"b "}])",
       R"(|[{"content":[{"text":"a","type":"text"},{"text":"b","type":"text"}],"role":"assistant"}])"},
      {"responses", R"([{"type":"function_call_output","role":"system","output":"o"},{"role":"tool","content":"t"},"bare",{"role":"developer","content":"d"},{"role":"system"}])",
       R"("d\n\n"|[{"output":"o","role":"system","type":"function_call_output"},{"content":"t","role":"tool"},{"content":"","role":"user"}])"},
      {"responses", R"([{"role":"system","content":""}])", R"(""|[])"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.format, c.messages), c.expected) << c.format << " " << c.messages;
}

// The call shapes covered are nested and flat specs, and arguments that parse as any JSON value or
// fail to parse. Also covered are a numeric id read as empty, the input fallback, and an outer id
// winning over an inner one.
TEST(ProviderRenderers, ToolUseBlock) {
  struct Case {
    const char* call;
    const char* block;
  } cases[] = {
      {R"({"id":"i","type":"function","function":{"name":"f","arguments":"{\"a\":[1]}"}})",
       R"({"id":"i","input":{"a":[1]},"name":"f","type":"tool_use"})"},
      {R"({"name":"f","arguments":"not json"})", R"({"id":"","input":{},"name":"f","type":"tool_use"})"},
      {R"({"arguments":" 5 "})", R"({"id":"","input":5,"name":"","type":"tool_use"})"},
      {R"({"arguments":null,"input":{"k":"v"}})", R"({"id":"","input":{"k":"v"},"name":"","type":"tool_use"})"},
      {R"({"arguments":[1],"id":7})", R"({"id":"","input":{},"name":"","type":"tool_use"})"},
      {R"({"arguments":"5 x"})", R"({"id":"","input":{},"name":"","type":"tool_use"})"},
      {"3", R"({"id":"","input":{},"name":"","type":"tool_use"})"},
      {R"({"id":"outer","function":{"id":"inner","name":"g"}})",
       R"({"id":"outer","input":{},"name":"g","type":"tool_use"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(::json::write(tool_use_block(parse(c.call))), c.block) << c.call;
}

TEST(ProviderRenderers, BlockText) {
  // A non-object or a block whose type is not text is not text; a text block with a numeric text
  // is text without a string.
  EXPECT_FALSE(block_text(parse("5")).is_text);
  EXPECT_FALSE(block_text(parse(R"({"type":"tool_use","text":"t"})")).is_text);
  auto numeric = block_text(parse(R"({"type":"text","text":1})"));
  EXPECT_TRUE(numeric.is_text);
  EXPECT_EQ(numeric.text, nullptr);
  // The text points into the block, which must outlive it.
  const auto block = parse(R"({"type":"text","text":"t"})");
  auto text = block_text(block);
  ASSERT_NE(text.text, nullptr);
  EXPECT_EQ(*text.text, "t");
}

}  // namespace
}  // namespace agent_harness::render
