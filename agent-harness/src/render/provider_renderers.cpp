/*
 * Turns a list of chat messages into the shapes three provider formats expect. The OpenAI and
 * Anthropic renderers call leading_system_run to measure the leading run of system messages and
 * refuse any system message after it; coalesce_system then joins that run's string contents.
 * Anthropic turns each later message into content blocks and hands them to render_content_items,
 * which merges consecutive blocks of one role into one message; it then trims trailing white space
 * from a final assistant text. Responses gathers system and developer texts from anywhere into
 * instructions and passes typed items through. Lookups go through member, so a missing member
 * reads as null rather than failing.
 */
#include "agent-harness/src/render/provider_renderers.hpp"

#include <algorithm>

#include "platform/text/white_space.hpp"

namespace agent_harness::render {

namespace {

using ::json::Array;
using ::json::Object;
using ::json::Value;

// member returns a reference to this null for absent members, so it must outlive every call
// instead of being a temporary.
const Value kNull;

// A member by key; absent members and non-objects read as null.
const Value& member(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m ? *m : kNull;
}

const std::string* role_of(const Value& v) { return member(v, "role").as_string(); }

bool has_role(const Value& v, std::string_view role) {
  const std::string* r = role_of(v);
  return r != nullptr && *r == role;
}

// The number of leading messages whose role member is the string "system"; every system message
// must stand in that run.
std::expected<std::size_t, HarnessError> leading_system_run(std::span<const Value> messages, const char* order_error) {
  // For [system, system, user, system] the run stops at 2, and the scan below refuses at index 3.
  // Developer messages never join the run.
  std::size_t run = 0;
  while (run < messages.size() && has_role(messages[run], "system")) ++run;
  for (std::size_t i = run; i < messages.size(); ++i)
    if (has_role(messages[i], "system")) return std::unexpected(HarnessError::proposal(order_error));
  return run;
}

// The "content" texts of the system run joined by "\n\n"; the first non-string content refuses.
std::expected<std::string, HarnessError> coalesce_system(std::span<const Value> run, const char* content_error) {
  std::string joined;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const std::string* text = member(run[i], "content").as_string();
    if (text == nullptr) return std::unexpected(HarnessError::proposal(content_error));
    // The separator goes only between texts, so contents "a" and "" join to "a\n\n".
    if (i > 0) joined += "\n\n";
    joined += *text;
  }
  return joined;
}

// The "content" member of a message when it is an array.
Array* content_array(Value& message) {
  Object* o = message.as_object();
  if (o == nullptr) return nullptr;
  auto it = o->find("content");
  return it == o->end() ? nullptr : it->second.as_array();
}

const std::string* nonempty_string(const Value& v) {
  const std::string* s = v.as_string();
  return s != nullptr && !s->empty() ? s : nullptr;
}

Value text_block(const std::string& text) {
  Object b;
  b.emplace("type", "text");
  b.emplace("text", text);
  return Value(std::move(b));
}

}  // namespace

HarnessResult<Messages> render_openai_messages(std::span<const Value> messages) {
  auto run = leading_system_run(
      messages, "invalid OpenAI chat message order: system messages must precede conversation history");
  if (!run) return std::unexpected(run.error());
  // A run of zero or one has nothing to coalesce, so the input is copied unchanged, even a lone
  // system message whose content is not text.
  if (*run < 2) return Messages(messages.begin(), messages.end());
  auto joined = coalesce_system(messages.first(*run),
                                "invalid OpenAI chat system message: content must be text before coalescing");
  if (!joined) return std::unexpected(joined.error());
  Messages out;
  out.reserve(messages.size() - *run + 1);
  // Copying the first system message keeps its other members, such as name, and replaces only its
  // content.
  Value first = messages[0];
  // The run's members are objects: their role member is a string.
  first.as_object()->insert_or_assign("content", Value(std::move(*joined)));
  out.push_back(std::move(first));
  out.insert(out.end(), messages.begin() + static_cast<std::ptrdiff_t>(*run), messages.end());
  return out;
}

HarnessResult<SystemAndMessages> render_anthropic_messages(std::span<const Value> messages) {
  auto run = leading_system_run(
      messages, "invalid Anthropic message order: system messages must precede conversation history");
  if (!run) return std::unexpected(run.error());
  SystemAndMessages out;
  if (*run > 0) {
    auto joined = coalesce_system(messages.first(*run),
                                  "invalid Anthropic system message: content must be text before coalescing");
    if (!joined) return std::unexpected(joined.error());
    // Only separators when every content is empty: that joined text counts as empty too.
    const bool all_empty = std::ranges::all_of(messages.first(*run), [](const Value& m) {
      // The dereference holds because coalesce_system has already refused any run member whose
      // content is not a string.
      return member(m, "content").as_string()->empty();
    });
    // Two empty contents join to "\n\n" yet leave the system text absent, while "a" and "" give
    // "a\n\n".
    if (!all_empty) out.system = std::move(*joined);
  }
  for (const Value& m : messages.subspan(*run)) {
    const std::string* role = role_of(m);
    // A tool result joins a user turn, so it merges with the user texts around it. A missing id or
    // a non-string content becomes an empty string.
    if (role != nullptr && *role == "tool") {
      Object block;
      block.emplace("type", "tool_result");
      const std::string* id = member(m, "tool_call_id").as_string();
      block.emplace("tool_use_id", id ? *id : std::string());
      const std::string* content = member(m, "content").as_string();
      block.emplace("content", content ? *content : std::string());
      Array blocks;
      blocks.emplace_back(std::move(block));
      render_content_items("user", std::move(blocks), out.messages);
    } else if (role != nullptr && *role == "assistant") {
      Array blocks;
      // An empty or non-string content adds no text block. With no tool calls either, the turn
      // adds nothing, because render_content_items ignores empty blocks.
      if (const std::string* text = nonempty_string(member(m, "content"))) blocks.push_back(text_block(*text));
      if (const Array* calls = member(m, "tool_calls").as_array())
        for (const Value& call : *calls) blocks.push_back(tool_use_block(call));
      render_content_items("assistant", std::move(blocks), out.messages);
    } else if (const std::string* text = nonempty_string(member(m, "content"))) {
      Array blocks;
      blocks.push_back(text_block(*text));
      render_content_items("user", std::move(blocks), out.messages);
    }
  }
  // Only the last block of the final message is trimmed. "x  " followed by a tool_use block keeps
  // its spaces, while "b " ending the list becomes "b".
  if (!out.messages.empty() && has_role(out.messages.back(), "assistant")) {
    Array* content = content_array(out.messages.back());
    if (content != nullptr && !content->empty()) {
      BlockText last = block_text(content->back());
      if (last.text != nullptr) {
        std::string_view trimmed = text::trim_end(*last.text);
        if (trimmed.size() != last.text->size())
          content->back().as_object()->insert_or_assign("text", Value(std::string(trimmed)));
      }
    }
  }
  return out;
}

SystemAndMessages render_responses_input(std::span<const Value> messages) {
  SystemAndMessages out;
  std::vector<std::string_view> instructions;
  for (const Value& m : messages) {
    // Any message with a type member passes whole, even one whose role is system.
    if (m.find("type") != nullptr) {
      out.messages.push_back(m);
      continue;
    }
    const std::string* r = role_of(m);
    // A missing or non-string role reads as user and a non-string content as empty text, so a bare
    // string message becomes an empty user item.
    std::string role = r ? *r : std::string("user");
    const std::string* t = member(m, "content").as_string();
    std::string_view text = t ? std::string_view(*t) : std::string_view();
    // Even an empty instruction counts, so a single empty system message gives a present, empty
    // system text.
    if (role == "system" || role == "developer") {
      instructions.push_back(text);
      continue;
    }
    Object item;
    item.emplace("role", std::move(role));
    item.emplace("content", std::string(text));
    out.messages.emplace_back(std::move(item));
  }
  if (!instructions.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < instructions.size(); ++i) {
      if (i > 0) joined += "\n\n";
      joined += instructions[i];
    }
    out.system = std::move(joined);
  }
  return out;
}

Value tool_use_block(const Value& call) {
  const Value& function = member(call, "function");
  // The nested function object supplies name and arguments when it is an object; otherwise the
  // call itself does.
  const Value& spec = function.is_object() ? function : call;
  const std::string* name = member(spec, "name").as_string();
  const Value* arguments = &member(spec, "arguments");
  if (arguments->is_null()) arguments = &member(spec, "input");
  Value input = Value(Object{});
  // String arguments must parse as one whole value or input stays {}; arrays and numbers given
  // directly also leave {}.
  if (const std::string* text = arguments->as_string()) {
    if (auto parsed = ::json::parse(*text)) input = std::move(*parsed);
  } else if (arguments->is_object()) {
    input = *arguments;
  }
  // The id comes from the outer call even when the function object has its own.
  const std::string* id = member(call, "id").as_string();
  Object block;
  block.emplace("type", "tool_use");
  block.emplace("id", id ? *id : std::string());
  block.emplace("name", name ? *name : std::string());
  block.emplace("input", std::move(input));
  return Value(std::move(block));
}

void render_content_items(std::string_view role, Array blocks, Messages& messages) {
  if (blocks.empty()) return;
  // Merging needs both the same role and an array content; otherwise a new message starts.
  if (!messages.empty() && has_role(messages.back(), role)) {
    if (Array* content = content_array(messages.back())) {
      for (Value& b : blocks) content->push_back(std::move(b));
      return;
    }
  }
  Object message;
  message.emplace("role", std::string(role));
  message.emplace("content", std::move(blocks));
  messages.emplace_back(std::move(message));
}

BlockText block_text(const Value& block) {
  const std::string* type = member(block, "type").as_string();
  if (type == nullptr || *type != "text") return {};
  return BlockText{true, member(block, "text").as_string()};
}

}  // namespace agent_harness::render
