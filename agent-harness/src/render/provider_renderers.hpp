// Provider message renderers: pure functions from a list of messages (JSON values taken verbatim
// from retained material) to the message array of one provider wire format, and for Anthropic
// and Responses a separate system text. No store, no journal, no clock. Every refusal is a
// Proposal error; rendering gives a complete result or an error, never part of one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agent-harness/src/harness_error.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::render {

using Messages = std::vector<::json::Value>;

// A system text (absent or present) and the rendered messages or input items.
struct SystemAndMessages {
  std::optional<std::string> system;
  Messages messages;
};

// OpenAI chat: the leading system run must hold every system message; two or more leading
// system messages coalesce into the first (its other members kept) with their texts joined by
// "\n\n".
HarnessResult<Messages> render_openai_messages(std::span<const ::json::Value> messages);
// Anthropic: the leading system run becomes the system text (absent when empty); tool results
// and user texts merge into user turns, assistant texts and tool calls into assistant turns; a
// final assistant text loses its trailing white space.
HarnessResult<SystemAndMessages> render_anthropic_messages(std::span<const ::json::Value> messages);
// Responses: typed items pass unchanged; system and developer texts, wherever they stand, become
// the instructions; every other message becomes {"content", "role"}.
SystemAndMessages render_responses_input(std::span<const ::json::Value> messages);

// The Anthropic "tool_use" block of one OpenAI-style tool call.
::json::Value tool_use_block(const ::json::Value& call);
// Appends `blocks` as a turn of `role`: onto the last message when it has that role and an array
// content, else as a new message; nothing when `blocks` is empty.
void render_content_items(std::string_view role, ::json::Array blocks, Messages& messages);

// What a content block is: not a text block, a text block whose "text" is not a string, or a
// text block with its text.
struct BlockText {
  bool is_text = false;
  const std::string* text = nullptr;
};
BlockText block_text(const ::json::Value& block);

}  // namespace agent_harness::render
