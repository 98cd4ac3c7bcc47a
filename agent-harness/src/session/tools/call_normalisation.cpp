/*
 * Converts provider tool calls into one admission shape and checks a recorded batch against the
 * assistant turn that ends its transcript. `normalize_tool_call` accepts either a nested
 * `function` object or a flat call with `name` and `input` or `arguments`. It parses text
 * arguments as JSON and requires both an object and a non-blank name. `check_batch_envelope` first
 * requires the batch to equal its own normalisation and then applies the per-format ID rules.
 * Finally it normalises the envelope's calls through `compare_calls` and compares them with the
 * batch in order.
 */
#include "agent-harness/src/session/tools/call_normalisation.hpp"

#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/json/json_text.hpp"
#include "agent-harness/src/session/message_scans.hpp"
#include "platform/text/white_space.hpp"

namespace agent_harness::session::tools {

namespace {

HarnessError fail(const char* message) { return HarnessError::integrity(message); }

// A shared null placeholder for absent members. Lookups therefore always yield a pointer, and a
// missing name fails the later `as_string` check like any other non-text name.
const ::json::Value kNull{};

bool is_word(const ::json::Value* v, std::string_view word) {
  return v != nullptr && v->as_string() != nullptr && *v->as_string() == word;
}

// The "id" of a call as text; a missing or non-text "id" counts as the empty text.
std::string_view id_text(const ::json::Value& call) {
  const ::json::Value* id = call.find("id");
  return id != nullptr && id->as_string() != nullptr ? std::string_view(*id->as_string()) : std::string_view();
}

// A count difference and a mismatch at any index produce the same refusal, and a normalisation
// failure in the envelope is returned as it is.
HarnessResult<void> compare_calls(std::span<const ::json::Value> batch, std::span<const ::json::Value> envelope) {
  auto normalized = normalize_tool_calls(envelope);
  if (!normalized) return std::unexpected(normalized.error());
  if (normalized->size() != batch.size()) return std::unexpected(fail("batch calls differ from the retained assistant envelope"));
  for (std::size_t i = 0; i < batch.size(); ++i)
    if ((*normalized)[i] != batch[i]) return std::unexpected(fail("batch calls differ from the retained assistant envelope"));
  return {};
}

}  // namespace

HarnessResult<::json::Value> normalize_tool_call(const ::json::Value& call) {
  const ::json::Value* name = &kNull;
  const ::json::Value* arguments = &kNull;
  if (call.is_object()) {
    const ::json::Value* function = call.find("function");
    // A `function` member that is present but not an object leaves the name null, so the call is
    // refused as having no name.
    if (function != nullptr && !function->is_null()) {
      if (function->is_object()) {
        name = function->find("name") ? function->find("name") : &kNull;
        arguments = function->find("arguments") ? function->find("arguments") : &kNull;
      }
    } else {
      // In a flat call, `input` wins over `arguments`. For example,
      // {"name":"ls","input":{"p":1},"id":"t1"} becomes
      // {"function":{"arguments":{"p":1},"name":"ls"},"id":"t1"}.
      name = call.find("name") ? call.find("name") : &kNull;
      if (const ::json::Value* input = call.find("input"))
        arguments = input;
      else if (const ::json::Value* args = call.find("arguments"))
        arguments = args;
    }
  }
  const std::string* name_text = name->as_string();
  // The blank check trims, but the name is emitted untrimmed. A non-object call reaches this point
  // with a null name and is refused here.
  if (name_text == nullptr || text::trim(*name_text).empty()) return std::unexpected(fail("tool function name is absent"));

  ::json::Value parsed;
  // Text arguments such as "{\"p\":1}" are parsed into an object. A parse failure becomes an
  // integrity error, and parsed text that is not an object is refused on the next check.
  if (const std::string* text = arguments->as_string()) {
    auto value = json::parse_value(*text);
    if (!value) return std::unexpected(integrity_from_json_error(std::move(value.error())));
    parsed = std::move(*value);
    arguments = &parsed;
  }
  if (!arguments->is_object()) return std::unexpected(fail("tool arguments must be a normalized object"));

  std::string id;
  if (call.is_object()) {
    // `call_id` takes precedence over `id`. A missing or non-text value leaves the ID empty.
    const ::json::Value* holder = call.find("call_id");
    if (holder == nullptr) holder = call.find("id");
    if (holder != nullptr && holder->as_string() != nullptr) id = *holder->as_string();
  }
  ::json::Object function{{"arguments", *arguments}, {"name", *name_text}};
  return ::json::Value(::json::Object{{"function", ::json::Value(std::move(function))}, {"id", ::json::Value(std::move(id))}});
}

HarnessResult<std::vector<::json::Value>> normalize_tool_calls(std::span<const ::json::Value> calls) {
  std::vector<::json::Value> out;
  out.reserve(calls.size());
  for (const ::json::Value& call : calls) {
    auto normalized = normalize_tool_call(call);
    if (!normalized) return std::unexpected(normalized.error());
    out.push_back(std::move(*normalized));
  }
  return out;
}

HarnessResult<void> check_batch_envelope(const std::optional<std::string>& format, std::span<const ::json::Value> calls,
                                         std::span<const ::json::Value> transcript) {
  if (!format) return std::unexpected(fail("tool batch has no recorded provider format"));
  auto normalized = normalize_tool_calls(calls);
  if (!normalized) return std::unexpected(normalized.error());
  // An empty batch is refused even though it would trivially equal its normalisation.
  if (calls.empty() || normalized->size() != calls.size())
    return std::unexpected(fail("tool calls are not in the normalized admission shape"));
  // Calls must already be in the admission shape. Text arguments or a missing `id` key would make
  // a call differ from its normalised form.
  for (std::size_t i = 0; i < calls.size(); ++i)
    if ((*normalized)[i] != calls[i]) return std::unexpected(fail("tool calls are not in the normalized admission shape"));

  // Every format except ollama requires nonempty, distinct IDs. For example, two calls both with
  // "c1", or any call with no ID, are refused.
  if (*format != "ollama") {
    std::set<std::string_view> seen;
    for (const ::json::Value& call : calls) {
      std::string_view id = id_text(call);
      if (id.empty() || !seen.insert(id).second)
        return std::unexpected(fail("tool correlation IDs must be nonempty and unique"));
    }
  }

  if (*format == "ollama" || *format == "openai" || *format == "anthropic") {
    if (transcript.empty()) return std::unexpected(fail("batch assistant envelope is absent"));
    const ::json::Value& last = transcript.back();
    // The envelope is the last transcript message, which must be an assistant message carrying a
    // `tool_calls` array.
    if (!is_word(last.find("role"), "assistant")) return std::unexpected(fail("batch must end at its assistant tool calls"));
    const ::json::Value* tool_calls = last.find("tool_calls");
    if (tool_calls == nullptr || !tool_calls->is_array()) return std::unexpected(fail("batch assistant calls are absent"));
    return compare_calls(calls, *tool_calls->as_array());
  }
  if (*format == "responses") {
    const auto boundary = find_last_object(transcript);
    // For Responses, only `function_call` items after the index `find_last_object` returns are
    // compared. When it returns nothing, the scan starts from the beginning.
    const std::size_t from = boundary ? *boundary + 1 : 0;
    std::vector<::json::Value> items;
    for (std::size_t i = from; i < transcript.size(); ++i)
      if (is_word(transcript[i].find("type"), "function_call")) items.push_back(transcript[i]);
    return compare_calls(calls, items);
  }
  return std::unexpected(fail("unsupported tool wire format"));
}

}  // namespace agent_harness::session::tools
