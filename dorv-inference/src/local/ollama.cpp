// The Ollama chat completion: newline-delimited JSON frames checked one by one and joined.
#include <fmt/format.h>

#include "dorv-core/src/reasoning/split_reasoning.hpp"
#include "dorv-inference/src/local/completion.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_inference::local {
namespace {

// Each message becomes an object holding its content and role.
json::Array messages_array(const ChatRequest& request) {
  json::Array messages;
  messages.reserve(request.messages.size());
  for (const Message& m : request.messages) messages.emplace_back(json::Object{{"content", m.content}, {"role", m.role}});
  return messages;
}

// Decodes whole code points, so Unicode white space counts too. An empty line also counts as
// blank.
bool all_white_space(std::string_view line) {
  for (std::size_t i = 0; i < line.size();)
    if (!text::is_white_space(text::decode(line, i))) return false;
  return true;
}

std::unexpected<InferenceError> fail(std::string text) { return std::unexpected(message_error(std::move(text))); }

// An unsigned count of the frame as 32 bits (larger values keep their low bits).
std::optional<std::uint32_t> count(const json::Value& frame, std::string_view key) {
  const json::Value* v = frame.find(key);
  if (v == nullptr) return std::nullopt;
  // Only unsigned integers count. A negative value such as -1 reads as absent, and 4294967298
  // keeps its low 32 bits, giving 2.
  if (auto* u = std::get_if<std::uint64_t>(&v->v)) return static_cast<std::uint32_t>(*u);
  return std::nullopt;
}

}  // namespace

// Options is null when max_tokens is absent, and streaming is always requested.
json::Value ollama_request_body(const BackendRecord& backend, const ChatRequest& request) {
  json::Object body;
  body["messages"] = messages_array(request);
  body["model"] = backend.model;
  body["options"] = request.max_tokens ? json::Value(json::Object{{"num_predict", std::uint64_t{*request.max_tokens}}})
                                       : json::Value(nullptr);
  body["stream"] = true;
  return body;
}

// The whole body must be valid UTF-8 before any frame is read. Lines split on \n. Record numbers
// count every line, blank ones included, so "{oops" after two blank lines is record 4. A frame is
// parsed before the terminal check, so invalid JSON after the terminal frame reports a parse
// error.
std::expected<json::Value, InferenceError> parse_ollama_stream(std::string_view body) {
  if (auto bad = text::check_utf8(body)) return fail(fmt::format("invalid Ollama stream UTF-8: {}", bad->text()));
  std::string joined;
  std::optional<json::Value> terminal;
  std::size_t number = 0;
  for (std::size_t start = 0; start < body.size();) {
    std::size_t nl = body.find('\n', start);
    std::string_view line = body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? body.size() : nl + 1;
    // One \r is dropped only from lines ended by \n, so a CRLF stream parses like an LF one.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    ++number;
    if (all_white_space(line)) continue;
    auto value = json::parse(line);
    if (!value) return fail(fmt::format("invalid Ollama stream record {}: {}", number, value.error().text()));
    if (terminal) return fail("Ollama stream continued after its terminal frame");
    if (!value->is_object()) return fail("Ollama stream frame is not an object");
    // A null error is ignored. A string is quoted as it is; any other value is written out as
    // JSON. Because error is checked before done, a frame with an error but no done marker still
    // reports the server's error.
    if (const json::Value* error = value->find("error"); error != nullptr && !error->is_null()) {
      const std::string* s = error->as_string();
      return std::unexpected(
          observed_provider_error(fmt::format("Ollama response error: {}", s ? *s : json::write(*error))));
    }
    if (const json::Value* message = value->find("message"); message != nullptr && !message->is_null()) {
      if (!message->is_object()) return fail("Ollama stream message is not an object");
      if (const json::Value* content = message->find("content"); content != nullptr && !content->is_null()) {
        const std::string* s = content->as_string();
        if (s == nullptr) return fail("Ollama stream content is not a string");
        joined += *s;
      }
    }
    const json::Value* done = value->find("done");
    if (done == nullptr || !done->is_bool()) return fail("Ollama stream frame has no boolean done marker");
    // The terminal frame is kept whole so its token counts reach ollama_reply. Any later non-blank
    // line fails.
    if (std::get<bool>(done->v)) terminal = std::move(*value);
  }
  // An empty or all-blank body, or one whose frames never say done, fails here.
  if (!terminal) return fail("Ollama stream ended before done");
  // The terminal frame's content is replaced by the text joined from all frames, and a missing
  // message is created. A null message in the terminal frame fails here.
  json::Object& frame = *terminal->as_object();
  auto it = frame.find("message");
  if (it == frame.end()) it = frame.emplace("message", json::Object{}).first;
  if (!it->second.is_object()) return fail("Ollama stream message is not an object");
  (*it->second.as_object())["content"] = std::move(joined);
  return std::move(*terminal);
}

// The model id comes from the backend, never from the frame. Usage is set only when both counts
// read as unsigned.
ChatReply ollama_reply(const BackendRecord& backend, const json::Value& frame) {
  std::string text;
  if (const json::Value* message = frame.find("message"))
    if (const json::Value* content = message->find("content"))
      if (const std::string* s = content->as_string()) text = *s;
  ChatReply reply;
  reply.content = dorv_core::reasoning::split_reasoning(text).text;
  reply.model_id = backend.model;
  auto prompt = count(frame, "prompt_eval_count");
  auto completion = count(frame, "eval_count");
  if (prompt && completion) reply.usage = Usage{*prompt, *completion};
  return reply;
}

}  // namespace dorv_inference::local
