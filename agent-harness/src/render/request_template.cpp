/*
 * Rebuilds a provider request body from a stored projection. It checks the projection's schema,
 * renderer and field, then loads the template from the store, parses it and requires the named
 * field to hold an empty array. It gets the projection's messages through check_selected_span, and
 * the chosen renderer reshapes them, possibly setting or removing a top-level "system" or
 * "instructions" member. The rendered array then replaces the empty one, and the whole template is
 * written back as JSON text; any failure returns an error and no text.
 */
#include "agent-harness/src/render/request_template.hpp"

#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/json/json_text.hpp"
#include "agent-harness/src/render/provider_renderers.hpp"
#include "agent-harness/src/session/message_scans.hpp"
#include "agent-harness/src/session/selection.hpp"

namespace agent_harness::render {

namespace {

// Sets `key` to the text, or removes it when the text is absent.
void set_or_remove(::json::Object& object, const char* key, std::optional<std::string> text) {
  // The text is taken by value so it can be moved into the object; an absent key with no text
  // leaves the object unchanged.
  if (text)
    object.insert_or_assign(key, ::json::Value(std::move(*text)));
  else if (auto it = object.find(key); it != object.end())
    object.erase(it);
}

}  // namespace

HarnessResult<std::string> render_request_template(const codec::Projection& p, const store::FrameStore& store) {
  const bool known_renderer = p.renderer == kOpenAiRenderer || p.renderer == kAnthropicRenderer ||
                              p.renderer == kResponsesRenderer || p.renderer == kJsonRenderer;
  // Only schema 1 and the four named renderers pass, and the field must be "input" or "messages";
  // which field each renderer needs is checked in its branch below, and the JSON renderer accepts
  // either.
  if (p.schema != 1 || !known_renderer || (p.field != "input" && p.field != "messages"))
    return std::unexpected(HarnessError::integrity("unsupported projection renderer or schema"));
  auto bytes = store.get_source(p.template_);
  if (!bytes) return std::unexpected(bytes.error());
  auto parsed = json::parse_value_bytes(*bytes);
  if (!parsed) return std::unexpected(integrity_from_json_error(parsed.error()));
  ::json::Object* tmpl = parsed->as_object();
  if (tmpl == nullptr) return std::unexpected(HarnessError::integrity("request template is not an object"));
  auto slot = tmpl->find(p.field);
  // A missing field, a non-array value and a non-empty array all fail alike, so the template never
  // carries messages of its own.
  if (slot == tmpl->end() || slot->second.as_array() == nullptr || !slot->second.as_array()->empty())
    return std::unexpected(HarnessError::integrity("request template must contain an empty message array"));
  auto messages = session::check_selected_span(store, p.entries);
  if (!messages) return std::unexpected(messages.error());

  Messages rendered;
  if (p.renderer == kOpenAiRenderer) {
    if (p.field != "messages") return std::unexpected(HarnessError::integrity("OpenAI chat rendering requires messages"));
    auto r = render_openai_messages(*messages);
    if (!r) return std::unexpected(r.error());
    rendered = std::move(*r);
  } else if (p.renderer == kAnthropicRenderer) {
    if (p.field != "messages") return std::unexpected(HarnessError::integrity("Anthropic rendering requires messages"));
    if (has_structured_content(*messages))
      return std::unexpected(HarnessError::integrity(
          "Anthropic source rendering requires canonical text messages; use the native request path for structured "
          "content"));
    auto r = render_anthropic_messages(*messages);
    if (!r) return std::unexpected(r.error());
    set_or_remove(*tmpl, "system", std::move(r->system));
    rendered = std::move(r->messages);
  } else if (p.renderer == kResponsesRenderer) {
    if (p.field != "input") return std::unexpected(HarnessError::integrity("Responses rendering requires input"));
    // This renderer returns its result directly rather than as a result type, so there is no error
    // to check.
    auto r = render_responses_input(*messages);
    set_or_remove(*tmpl, "instructions", std::move(r.system));
    rendered = std::move(r.messages);
  } else {
    // The JSON renderer puts the selected messages in unchanged.
    rendered = std::move(*messages);
  }
  // Found again: setting or removing "system" or "instructions" may have moved the members.
  tmpl->find(p.field)->second = ::json::Value(std::move(rendered));
  // The whole parsed template is written, so every member other than the message field and
  // "system" or "instructions" is kept as stored.
  return ::json::write(*parsed);
}

}  // namespace agent_harness::render
