/*
 * Checks split_reasoning against a table of replies, each with its expected visible text and
 * reasoning. The cases cover empty and tagless input returned untrimmed, empty blocks, several
 * blocks, unclosed and nested blocks, and a lone closing tag. They also cover case-sensitive tags,
 * a tag with a space, and trimming of non-ASCII spaces.
 */
#include "dorv-core/src/reasoning/split_reasoning.hpp"

#include <gtest/gtest.h>

namespace dorv_core::reasoning {
namespace {

// In the nested case "<think>a<think>b</think>c</think>d", the first "</think>" closes the block.
// That leaves reasoning "a<think>b" and visible text "c</think>d".
TEST(SplitReasoning, Table) {
  const std::optional<std::string> none;
  struct Case {
    const char* reply;
    const char* text;
    std::optional<std::string> reasoning;
  } cases[] = {
      {"", "", none},
      {"  hello  ", "  hello  ", none},
      {"<think>plan</think>\n\nAnswer", "Answer", "plan"},
      {"<think></think>Answer", "Answer", none},
      {"<think>   </think>Answer", "Answer", none},
      {"Before <think>r1</think> middle <think>r2</think> after", "Before  middle  after", "r1r2"},
      {"<think>unfinished", "", "unfinished"},
      {"Hi <think>abc", "Hi", "abc"},
      {"<think>a<think>b</think>c</think>d", "c</think>d", "a<think>b"},
      {"x</think>y<think>z</think>w", "x</think>yw", "z"},
      {"plan</think>Answer", "Answer", "plan"},
      {"</think>Answer", "Answer", none},
      {"plan</think>", "", "plan"},
      {"a</think>b</think>c", "b</think>c", "a"},
      {"<THINK>x</THINK>", "<THINK>x</THINK>", none},
      {"<think>\u3000why\u00a0</think>\u2003ok\u3000", "ok", "why"},
      {"<think >x</think>", "", "<think >x"},
      {"a <think>b</think>", "a", "b"},
  };
  // Each failure message names the reply that produced it.
  for (const Case& c : cases) {
    SplitReply r = split_reasoning(c.reply);
    EXPECT_EQ(r.text, c.text) << c.reply;
    EXPECT_EQ(r.reasoning, c.reasoning) << c.reply;
  }
}

}  // namespace
}  // namespace dorv_core::reasoning
