/*
 * Turns a whole response body into one chat-completion JSON value, either from a plain JSON
 * document or by rebuilding a server-sent event stream into the same shape. The body is first cut
 * at its first invalid UTF-8 byte, and the kind of damage later decides which error is returned. A
 * stream is fed to SseParser and its unterminated last line handled. Its recorded errors are then
 * ranked before text, tool calls, finish reason, id, model and usage are assembled into a single
 * choice.
 */
#include "dorv-core/src/agentic/openai_sse_response/decode_response.hpp"

#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_core::agentic::openai_sse_response {

namespace {

using openai_sse::SseParser;

enum class Utf8Outcome { Valid, Broken, CutAtEnd };

std::expected<json::Value, ChainedError> fail(std::string_view message) {
  return std::unexpected(ChainedError::message(std::string(message)));
}

// A parse error or a provider error payload is returned ahead of bad UTF-8, which is reported only
// when the cut text still parsed.
std::expected<json::Value, ChainedError> decode_document(std::string_view text, Utf8Outcome utf8) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(openai_sse::wrap_json_error(std::move(value.error())));
  if (openai_sse::is_error_payload(*value)) return std::unexpected(openai_sse::provider_error(*value));
  if (utf8 != Utf8Outcome::Valid) return fail("OpenAI response has invalid UTF-8");
  return std::move(*value);
}

// The "function" object of one assembled tool call.
json::Object tool_function(const openai_sse::ToolCallAccumulator& call) {
  // The trimmed name is used, with the arguments rewritten by json::write, only when the name is
  // non-empty and the arguments are empty or parse to an object. Otherwise both raw strings pass
  // through as received; for example, arguments "[1]" stay as written.
  std::string_view name = text::trim(call.name);
  std::string_view arguments = text::trim(call.arguments);
  std::optional<json::Value> parsed;
  if (arguments.empty()) {
    parsed = json::Value(json::Object{});
  } else if (auto v = json::parse(arguments)) {
    parsed = std::move(*v);
  }
  json::Object function;
  if (!name.empty() && parsed && parsed->is_object()) {
    function.emplace("arguments", json::write(*parsed));
    function.emplace("name", std::string(name));
  } else {
    function.emplace("arguments", call.arguments);
    function.emplace("name", call.name);
  }
  return function;
}

std::expected<json::Value, ChainedError> assemble(SseParser& p) {
  json::Array calls;
  std::uint64_t expected_index = 0;
  for (const auto& [index, call] : p.tool_calls) {
    // Map keys come sorted, so the indices 0, 1, 3 fail at 3. Calls must start at 0 and have no
    // holes.
    if (index != expected_index) return fail("streamed tool call indices have a gap");
    ++expected_index;
    json::Object object;
    object.emplace("function", tool_function(call));
    if (call.id) object.emplace("id", *call.id);
    object.emplace("type", "function");
    calls.emplace_back(std::move(object));
  }
  json::Object message;
  message.emplace("content", std::move(p.content));
  if (!p.reasoning.empty()) message.emplace("reasoning_content", std::move(p.reasoning));
  message.emplace("role", "assistant");
  if (!calls.empty()) message.emplace("tool_calls", std::move(calls));
  json::Object choice;
  // decode_stream returns before calling assemble when there is no finish reason.
  choice.emplace("finish_reason", *p.finish_reason);
  choice.emplace("index", 0);
  choice.emplace("message", std::move(message));
  json::Object top;
  top.emplace("choices", json::Array{json::Value(std::move(choice))});
  if (p.response_id) top.emplace("id", *p.response_id);
  if (p.response_model) top.emplace("model", *p.response_model);
  if (p.usage) top.emplace("usage", std::move(*p.usage));
  return json::Value(std::move(top));
}

std::expected<json::Value, ChainedError> decode_stream(std::string_view text, Utf8Outcome utf8,
                                                       UsageCounts& usage) {
  SseParser p;
  p.feed(text);
  // Taken before the last line is handled, so an error coming only from that line does not keep a
  // missing [DONE] from being reported as a cut stream.
  bool error_before_last_line = p.first_stream_error || p.first_provider_error;
  if (!p.line_buffer.empty()) {
    std::string last = std::move(p.line_buffer);
    p.line_buffer.clear();
    // Line ends left on the tail are removed, and the tail is handled as if it were a complete
    // line.
    std::string_view line = last;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    p.handle_line(line);
  }
  usage = p.usage_counts;
  if (utf8 != Utf8Outcome::Valid && !p.first_stream_error)
    p.first_stream_error = ChainedError::message("OpenAI stream has invalid UTF-8");

  if (p.first_provider_error) return std::unexpected(std::move(*p.first_provider_error));
  // A missing [DONE] is reported ahead of stream errors, unless the body had an invalid UTF-8
  // sequence inside it or an error came before the last line. A body cut in the middle of a
  // character still reports as cut.
  if (!p.done && utf8 != Utf8Outcome::Broken && !error_before_last_line)
    return std::unexpected(openai_sse::stream_cut());
  if (p.first_stream_error) return std::unexpected(std::move(*p.first_stream_error));
  if (!p.done) return std::unexpected(openai_sse::stream_cut());
  if (!p.choice_seen) return fail("OpenAI stream contained no choice");
  if (!p.finish_reason) return fail("OpenAI stream has no finish reason");
  const std::string& reason = *p.finish_reason;
  if (!p.tool_calls.empty() && reason != "tool_calls" && reason != "length")
    return fail("streamed tool batch did not finish with tool_calls");
  if (p.tool_calls.empty() && reason == "tool_calls")
    return fail("stream finished tool_calls without any calls");
  return assemble(p);
}

}  // namespace

std::expected<json::Value, ChainedError> decode_response(std::string_view body, UsageCounts& usage) {
  std::string_view text = body;
  Utf8Outcome utf8 = Utf8Outcome::Valid;
  if (auto bad = text::check_utf8(body)) {
    text = body.substr(0, bad->valid_up_to);
    // Broken when check_utf8 reports a nonzero error_len, CutAtEnd when it reports none.
    utf8 = bad->error_len ? Utf8Outcome::Broken : Utf8Outcome::CutAtEnd;
  }
  // A body whose first non-space character is { or [ is read as a JSON document. Anything else,
  // including an empty body, goes to the stream decoder.
  std::string_view rest = text::trim_start(text);
  if (!rest.empty() && (rest.front() == '{' || rest.front() == '['))
    return decode_document(text, utf8);
  return decode_stream(text, utf8, usage);
}

}  // namespace dorv_core::agentic::openai_sse_response
