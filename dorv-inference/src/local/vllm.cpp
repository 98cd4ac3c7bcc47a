// The OpenAI-compatible chat completion: the core's response decoder reads the collected body.
#include "dorv-core/src/reasoning/split_reasoning.hpp"
#include "dorv-inference/src/local/completion.hpp"

namespace dorv_inference::local {

// Asks for a streamed reply that includes usage. max_tokens is sent only when the request sets it.
json::Value vllm_request_body(const BackendRecord& backend, const ChatRequest& request) {
  json::Array messages;
  messages.reserve(request.messages.size());
  for (const Message& m : request.messages) messages.emplace_back(json::Object{{"content", m.content}, {"role", m.role}});
  json::Object body;
  body["model"] = backend.model;
  body["messages"] = std::move(messages);
  body["stream"] = true;
  body["stream_options"] = json::Object{{"include_usage", true}};
  if (request.max_tokens) body["max_tokens"] = std::uint64_t{*request.max_tokens};
  return body;
}

ChatReply vllm_reply(const BackendRecord& backend, const json::Value& decoded) {
  std::string text;
  // text stays empty if choices, its first element, message or content is missing, or if content
  // is not a string.
  if (const json::Value* choices = decoded.find("choices"))
    if (const json::Array* a = choices->as_array(); a != nullptr && !a->empty())
      if (const json::Value* message = a->front().find("message"))
        if (const json::Value* content = message->find("content"))
          if (const std::string* s = content->as_string()) text = *s;
  ChatReply reply;
  // The reasoning part is split off, and only the remaining text becomes the reply content.
  reply.content = dorv_core::reasoning::split_reasoning(text).text;
  const json::Value* model = decoded.find("model");
  // The reply's own model name wins when it is a string; otherwise the backend's configured model
  // is used.
  reply.model_id = model != nullptr && model->is_string() ? *model->as_string() : backend.model;
  if (const json::Value* usage = decoded.find("usage")) {
    const json::Value* p = usage->find("prompt_tokens");
    const json::Value* c = usage->find("completion_tokens");
    auto* pu = p ? std::get_if<std::uint64_t>(&p->v) : nullptr;
    auto* cu = c ? std::get_if<std::uint64_t>(&c->v) : nullptr;
    // Usage is set only when both counts are present and held as unsigned 64-bit values; otherwise
    // it stays unset.
    if (pu && cu) reply.usage = Usage{static_cast<std::uint32_t>(*pu), static_cast<std::uint32_t>(*cu)};
  }
  return reply;
}

}  // namespace dorv_inference::local
