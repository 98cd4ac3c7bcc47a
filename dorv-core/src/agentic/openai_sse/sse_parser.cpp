/*
 * Parses an OpenAI-style server-sent event stream piece by piece. feed splits arbitrary chunks
 * into lines, and handle_line tracks the event name and parses each data payload as JSON.
 * check_chunk validates each frame that is not an error, and extract_text accumulates content,
 * reasoning and usage from every parsed frame. Only the first stream fault and the first provider
 * error are kept, and frames keep being read after either. The response ID, model, finish reason
 * and each tool call's ID may not change once set.
 */
#include "dorv-core/src/agentic/openai_sse/sse_parser.hpp"

#include "platform/text/white_space.hpp"

namespace dorv_core::agentic::openai_sse {

namespace {

// A static null gives member something to return by reference that outlives the call.
const json::Value kNull;

// A member of an object; null when absent or when the value is not an object.
const json::Value& member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m ? *m : kNull;
}

// Only a value held as std::uint64_t qualifies; any other alternative, such as a string of digits,
// gives null.
const std::uint64_t* as_unsigned(const json::Value& v) { return std::get_if<std::uint64_t>(&v.v); }

bool is_nonempty_string(const json::Value& v) {
  const std::string* s = v.as_string();
  return s != nullptr && !s->empty();
}

// Digits with an optional "+", nothing else, fitting 64 bits.
std::optional<std::uint64_t> strict_decimal(std::string_view s) {
  // "+429" gives 429, while "-1", " 42", "" and "+" give nothing. The bound check runs before
  // multiplying, so "18446744073709551616" is rejected rather than wrapped, and
  // "18446744073709551615" is accepted.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// Appends a text member that is null or a string; false for any other value.
bool append_fragment(std::string& to, const json::Value& v) {
  if (v.is_null()) return true;
  const std::string* s = v.as_string();
  if (s == nullptr) return false;
  to += *s;
  return true;
}

}  // namespace

// Null leaves slot as it is. A first nonempty string fills it; the same string again passes, and a
// different one is an error. An empty string or any non-string is unsupported.
std::optional<ChainedError> check_identity(std::optional<std::string>& slot, const json::Value& value,
                                           std::string_view label) {
  if (value.is_null()) return std::nullopt;
  if (is_nonempty_string(value)) {
    const std::string& s = *value.as_string();
    if (slot && *slot != s) return error_from_message("stream changed {}", label);
    slot = s;
    return std::nullopt;
  }
  return unsupported(fmt::format("stream has invalid {}", label));
}

// Non-objects are never error payloads; a non-null error member, or a type or object member equal
// to "error", makes one.
bool is_error_payload(const json::Value& value) {
  if (!value.is_object()) return false;
  auto is_error_word = [&](std::string_view key) {
    const std::string* s = member(value, key).as_string();
    return s != nullptr && *s == "error";
  };
  return !member(value, "error").is_null() || is_error_word("type") || is_error_word("object");
}

// Uses the inner error object when there is one, else the whole frame. A code from 400 to 599, as
// a number or a strict decimal string, goes into the message: {"error":{"code":"429"}} gives
// "OpenAI stream returned 429: ...", while a code of 1000 or "42x" takes the plain form.
ChainedError provider_error(const json::Value& value) {
  const json::Value& inner = member(value, "error");
  const json::Value& e = inner.is_null() ? value : inner;
  const json::Value& code_value = member(e, "code");
  std::optional<std::uint64_t> code;
  if (const std::uint64_t* u = as_unsigned(code_value)) {
    code = *u;
  } else if (const std::string* s = code_value.as_string()) {
    code = strict_decimal(*s);
  }
  if (code && *code >= 400 && *code <= 599)
    return make_provider_error(fmt::format("OpenAI stream returned {}: {}", *code, json::write(e)));
  return make_provider_error(fmt::format("OpenAI stream error: {}", json::write(e)));
}

void SseParser::feed(std::string_view chunk) {
  // Splitting is on LF only, and trailing CR is stripped, so CRLF streams give the same lines.
  auto handle = [&](std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    handle_line(line);
  };
  // The line held from earlier pieces is completed first; the lines that lie wholly inside this
  // piece are then handled where they stand, without copying them.
  std::size_t start = 0;
  if (!line_buffer.empty()) {
    std::size_t nl = chunk.find('\n');
    // Without a newline, the piece only extends the held line.
    if (nl == std::string_view::npos) {
      line_buffer.append(chunk);
      return;
    }
    line_buffer.append(chunk.substr(0, nl + 1));
    // Moved out before handling, and cleared because a moved-from string's contents are
    // unspecified.
    std::string line = std::move(line_buffer);
    line_buffer.clear();
    handle(line);
    start = nl + 1;
  }
  std::size_t nl;
  while ((nl = chunk.find('\n', start)) != std::string_view::npos) {
    handle(chunk.substr(start, nl - start));
    start = nl + 1;
  }
  // The unfinished tail, possibly empty, is held until a later piece ends it.
  line_buffer.assign(chunk.substr(start));
}

void SseParser::record_stream_error(ChainedError e) {
  if (!first_stream_error) first_stream_error = std::move(e);
}

void SseParser::handle_line(std::string_view line) {
  // A blank line ends an event, so an event: name applies only to the data lines of its own event.
  if (line.empty()) {
    event_name.reset();
    return;
  }
  if (line.starts_with("event:")) {
    event_name = std::string(text::trim(line.substr(6)));
    return;
  }
  // Comment lines and other fields, such as id:, are ignored.
  if (!line.starts_with("data:")) return;
  std::string_view payload = text::trim(line.substr(5));
  // Data after [DONE] is recorded as a fault but still processed, and a second [DONE] is recorded
  // too.
  if (done) record_stream_error(error_from_message("OpenAI stream sent data after [DONE]"));
  if (payload == "[DONE]") {
    done = true;
    return;
  }
  auto frame = json::parse(payload);
  if (!frame) {
    record_stream_error(error_from_message("OpenAI stream has a malformed data frame"));
    return;
  }
  // Frames that fail to parse are not counted. frames is the one-based number of the current frame
  // that identity_changed reports.
  ++frames;
  // An error frame skips check_chunk, so its lack of choices is not reported as a fault, but
  // extract_text still runs on it.
  if ((event_name && *event_name == "error") || is_error_payload(*frame)) {
    if (!first_provider_error) first_provider_error = provider_error(*frame);
  } else if (auto e = check_chunk(*frame)) {
    record_stream_error(std::move(*e));
  }
  extract_text(*frame);
}

std::optional<ChainedError> SseParser::check_chunk(const json::Value& frame) {
  struct Identity {
    const char* key;
    const char* label;
    std::optional<std::string>& slot;
  };
  // slot binds to the member itself, so check_identity fills response_id and response_model
  // directly.
  for (Identity id : {Identity{"id", "response ID", response_id},
                      Identity{"model", "response model", response_model}}) {
    const json::Value& v = member(frame, id.key);
    // A change is reported with the frame number and both lengths rather than the strings;
    // check_identity then handles the first fill and invalid shapes.
    if (is_nonempty_string(v) && id.slot && *id.slot != *v.as_string())
      return identity_changed(id.label, frames, id.slot->size(), v.as_string()->size());
    if (auto e = check_identity(id.slot, v, id.label)) return e;
  }
  const json::Value& usage_value = member(frame, "usage");
  if (!usage_value.is_null()) {
    if (!usage_value.is_object()) return unsupported("invalid stream usage object");
    // The latest usage object replaces any earlier one.
    usage = usage_value;
  }
  const json::Array* choices = member(frame, "choices").as_array();
  if (choices == nullptr) return unsupported("stream chunk has no choices array");
  if (choices->size() > 1) return unsupported("multiple streamed choices are unsupported");
  // A frame with no choices passes, without setting choice_seen.
  if (choices->empty()) return std::nullopt;
  const json::Value& choice = choices->front();
  const json::Value& index = member(choice, "index");
  if (!index.is_null()) {
    const std::uint64_t* i = as_unsigned(index);
    // A missing index passes; otherwise it must be held as unsigned and equal 0.
    if (i == nullptr || *i != 0) return unsupported("streamed choice index is not zero");
  }
  const json::Value& delta = member(choice, "delta");
  const json::Object* delta_members = delta.as_object();
  if (delta_members == nullptr) return error_no_delta_object();
  // Once a finish reason is set, only an empty delta may follow.
  if (finish_reason && !delta_members->empty())
    return error_from_message("stream changed a choice after its finish reason");
  for (const char* key : {"content", "reasoning_content", "reasoning"}) {
    const json::Value& v = member(delta, key);
    if (!v.is_null() && !v.is_string()) return unsupported("streamed text delta has an invalid shape");
  }
  const json::Value& role = member(delta, "role");
  if (!role.is_null() && !(role.as_string() && *role.as_string() == "assistant"))
    return unsupported("streamed choice has a non-assistant role");
  const json::Value& calls = member(delta, "tool_calls");
  if (!calls.is_null()) {
    const json::Array* list = calls.as_array();
    if (list == nullptr) return error_tool_calls_not_array();
    for (const json::Value& call : *list)
      if (auto e = check_tool_call(call)) return e;
  }
  // The finish reason is checked after the delta, so the frame that carries it may still carry
  // text.
  if (auto e = check_identity(finish_reason, member(choice, "finish_reason"), "finish reason"))
    return e;
  choice_seen = true;
  return std::nullopt;
}

std::optional<ChainedError> SseParser::check_tool_call(const json::Value& call) {
  const std::uint64_t* index = as_unsigned(member(call, "index"));
  if (index == nullptr) return error_from_message("streamed tool call has no integer index");
  // operator[] creates the accumulator on the first fragment of an index.
  ToolCallAccumulator& acc = tool_calls[*index];
  const json::Value* id = &member(call, "id");
  // An empty ID counts as absent while none is set, and as a change once one is.
  if (const std::string* s = id->as_string(); s != nullptr && s->empty()) {
    if (acc.id) return error_from_message("stream changed tool-call ID");
    id = &kNull;
  }
  if (!id->is_null() && !id->is_string()) return error_from_message("stream has invalid tool-call ID");
  if (auto e = check_identity(acc.id, *id, "tool-call ID")) return e;
  const json::Value& type = member(call, "type");
  if (!type.is_null() && !(type.as_string() && *type.as_string() == "function"))
    return unsupported("streamed tool call is not a function");
  const json::Value& function = member(call, "function");
  // A call without a function member contributes only its ID.
  if (function.is_null()) return std::nullopt;
  if (!function.is_object()) return unsupported("streamed tool function is not an object");
  if (!append_fragment(acc.name, member(function, "name")) ||
      !append_fragment(acc.arguments, member(function, "arguments")))
    return unsupported("streamed function fragment is not a string");
  return std::nullopt;
}

void SseParser::extract_text(const json::Value& frame) {
  const json::Value& u = member(frame, "usage");
  // Usage counts come from the last frame that has both counts as unsigned values; each is cast to
  // 32 bits, so only the low 32 bits of a larger count are kept.
  const std::uint64_t* prompt = as_unsigned(member(u, "prompt_tokens"));
  const std::uint64_t* completion = as_unsigned(member(u, "completion_tokens"));
  if (prompt != nullptr && completion != nullptr)
    usage_counts = {1, static_cast<std::uint32_t>(*prompt), static_cast<std::uint32_t>(*completion)};
  const json::Array* choices = member(frame, "choices").as_array();
  if (choices == nullptr || choices->empty()) return;
  const json::Value& delta = member(choices->front(), "delta");
  if (!delta.is_object()) return;
  // When both reasoning_content and reasoning are present, both are appended, in that order.
  for (const char* key : {"reasoning_content", "reasoning"})
    if (const std::string* s = member(delta, key).as_string()) reasoning += *s;
  if (const std::string* s = member(delta, "content").as_string()) content += *s;
}

}  // namespace dorv_core::agentic::openai_sse
