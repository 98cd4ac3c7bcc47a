/*
 * Records provider requests and replays their journal records. Recording pulls the messages out of
 * the body, binds them through the accepted composition or a fresh projection, and checks semantic
 * pins. It then stores the template and projection, checks them against the composition and
 * renders the bytes. Only then does it journal `ProjectionUsed` and `Request`. The `verify_record`
 * cases rebuild the working sequence, recorded sets and provider format from those records, and
 * `replay` rechecks dispatch of a recorded request.
 */
#include "agent-harness/src/session/requests.hpp"

#include "agent-harness/src/composition/check_dispatch.hpp"
#include "agent-harness/src/composition/composition_rules.hpp"
#include "agent-harness/src/composition/semantic_pins.hpp"
#include "agent-harness/src/render/request_template.hpp"
#include "agent-harness/src/session/projection.hpp"
#include "agent-harness/src/session/selection.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/store/store_identify.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::session {

namespace jr = codec::journal;

namespace {

HarnessError format_changed() { return HarnessError::access("provider format changed within the session"); }

// Whether a request of `format` would change the session's provider format.
bool format_differs(const Session& s, std::string_view format) {
  // No format is fixed until the first provider request is verified, and the composition-context
  // format never counts. Example: fixed "openai" with request "anthropic" differs.
  const auto& fixed = s.requests.provider_format;
  return fixed && format != kCompositionContextFormat && format != *fixed;
}

// The accepted composition's view read back as messages; they must equal the given ones.
HarnessResult<std::vector<codec::Entry>> composed_entries(const Session& s, const codec::Decision& decision,
                                                          std::span<const ::json::Value> messages) {
  // Needs the composition's after-view; its entries' sources, read back as JSON, must equal the
  // messages element by element and in order.
  if (!decision.after) return std::unexpected(HarnessError::accepted_view_absent());
  auto view = composition::check_composition_sources(s, *decision.after);
  if (!view) return std::unexpected(view.error());
  auto values = entry_source_values(s.store, view->entries);
  if (!values) return std::unexpected(values.error());
  if (!std::ranges::equal(*values, messages))
    return std::unexpected(HarnessError::proposal("request differs from accepted composition"));
  return std::move(view->entries);
}

}  // namespace

HarnessResult<RecordedRequest> record_request(Session& s, ::json::Value body, std::string_view format) {
  // "responses" reads `input`; every other format reads `messages`.
  const std::string_view field = format == "responses" ? "input" : "messages";
  ::json::Object* object = body.as_object();
  if (object == nullptr) return std::unexpected(HarnessError::integrity("request must be an object"));
  std::vector<::json::Value> messages;
  auto member = object->find(field);
  if (member == object->end()) return std::unexpected(HarnessError::integrity("request has no message input"));
  // A bare string input becomes one user message.
  if (const std::string* text = member->second.as_string()) {
    ::json::Object message;
    message.emplace("role", "user");
    message.emplace("content", *text);
    messages.emplace_back(std::move(message));
  } else if (::json::Array* list = member->second.as_array()) {
    messages = std::move(*list);
  } else {
    return std::unexpected(HarnessError::integrity("request has no message input"));
  }
  // The field is removed here and set again as an empty array by
  // `record_request_with_composition`, so the template never holds the messages.
  object->erase(member);
  return record_request_with_composition(s, std::move(body), format, field, messages, render::kJsonRenderer);
}

HarnessResult<RecordedRequest> record_rendered_request(Session& s, ::json::Value body, std::string_view format,
                                                       std::span<const ::json::Value> messages) {
  std::string_view field;
  std::string_view renderer;
  // Only these three formats have a renderer; any other is refused before the session is touched.
  if (format == "openai") {
    field = "messages";
    renderer = render::kOpenAiRenderer;
  } else if (format == "anthropic") {
    field = "messages";
    renderer = render::kAnthropicRenderer;
  } else if (format == "responses") {
    field = "input";
    renderer = render::kResponsesRenderer;
  } else {
    return std::unexpected(HarnessError::integrity("unsupported provider renderer"));
  }
  return record_request_with_composition(s, std::move(body), format, field, messages, renderer);
}

HarnessResult<RecordedRequest> record_request_with_composition(Session& s, ::json::Value body, std::string_view format,
                                                               std::string_view field,
                                                               std::span<const ::json::Value> messages,
                                                               std::string_view renderer) {
  // A format change is refused before the working sequence is saved or changed.
  if (format_differs(s, format)) return std::unexpected(format_changed());
  ::json::Object* tmpl = body.as_object();
  if (tmpl == nullptr) return std::unexpected(HarnessError::integrity("request must be an object"));
  // The messages live in the projection entries; the template keeps only an empty array in their
  // field.
  tmpl->insert_or_assign(std::string(field), ::json::Value(::json::Array{}));

  // Building the entries replaces the working message list; until the projection record sets it,
  // a refusal puts the old list back, so a refused request changes no later match and the session
  // agrees with one restored from its head. Events and records already appended stay.
  std::vector<Cid> working = s.transcript.view_events;
  // Restores the working sequence saved above and returns the error.
  auto refuse = [&](HarnessError e) {
    s.transcript.view_events = std::move(working);
    return std::unexpected(std::move(e));
  };
  HarnessResult<std::vector<codec::Entry>> entries = [&]() -> HarnessResult<std::vector<codec::Entry>> {
    // An accepted composition supplies the entries and admits nothing new; otherwise
    // `build_projection` binds the messages.
    if (const codec::Decision* decision = composition::accepted_composition(s))
      return composed_entries(s, *decision, messages);
    return build_projection(s, messages);
  }();
  if (!entries) return refuse(entries.error());
  if (auto r = composition::check_semantic_pins(s, *entries); !r) return refuse(r.error());

  // The template text is stored as a source, and its id goes into the projection with version 1.
  const std::string template_text = ::json::write(body);
  auto template_id = s.store.put_source(content_codec::as_bytes(template_text));
  if (!template_id) return refuse(template_id.error());
  codec::Projection projection{1, std::string(renderer), std::string(field), *template_id, std::move(*entries)};
  auto projection_id = store::store_projection(s.store, projection);
  if (!projection_id) return refuse(projection_id.error());
  auto composition = composition::check_request_matches_composition(s, *projection_id);
  if (!composition) return refuse(composition.error());

  // Rendered before the projection record is appended: a refusal leaves the session live.
  auto bytes = render::render_request_template(projection, s.store);
  if (!bytes) return refuse(bytes.error());
  // From here failures return without `refuse`, so the working sequence set while building the
  // entries stays.
  if (auto r = s.append(jr::ProjectionUsed{*projection_id}); !r) return std::unexpected(r.error());
  // The commitment is the store id of the rendered request bytes.
  auto commitment = s.store.put_source(content_codec::as_bytes(*bytes));
  if (!commitment) return std::unexpected(commitment.error());
  codec::RequestRecord record{*composition, *projection_id, *commitment, std::string(format)};
  auto request_id = store::store_request_record(s.store, record);
  if (!request_id) return std::unexpected(request_id.error());
  if (auto r = s.append(jr::Request{*request_id}); !r) return std::unexpected(r.error());
  return RecordedRequest{*request_id, *projection_id, std::move(*bytes), *composition};
}

HarnessResult<std::string> replay(const Session& s, const Cid& request) {
  // Only requests already verified into `recorded_requests` can be replayed.
  if (!s.requests.recorded_requests.contains(request))
    return std::unexpected(HarnessError::access("request is outside this session"));
  auto record = codec::decode_request_record(s.store, request);
  if (!record) return std::unexpected(record.error());
  return composition::check_dispatch(s.store, *record);
}

HarnessResult<void> verify_record(Session& s, const jr::ProjectionUsed& r) {
  auto projection = codec::decode_projection(s.store, r.projection);
  if (!projection) return std::unexpected(projection.error());
  // Every entry must name an admitted event whose stored payload is the entry's source.
  for (const codec::Entry& e : projection->entries) {
    auto it = s.events.find(e.event);
    if (it == s.events.end()) return std::unexpected(HarnessError::projection_names_unadmitted_event());
    if (it->second.payload.payload != e.source)
      return std::unexpected(HarnessError::integrity("projection substituted an event's material"));
  }
  // The template must still render. The rendered bytes are discarded; only success matters.
  if (auto bytes = render::render_request_template(*projection, s.store); !bytes) return std::unexpected(bytes.error());
  // The working sequence becomes the projection's events, as `build_projection` left it when
  // recording.
  s.transcript.view_events.clear();
  for (const codec::Entry& e : projection->entries) s.transcript.view_events.push_back(e.event);
  s.requests.recorded_projections.insert(r.projection);
  return {};
}

HarnessResult<void> verify_record(Session& s, const jr::Request& r) {
  // An open tool batch refuses the record, as it refuses `build_projection`.
  if (auto open = tools::require_no_open_batch(s); !open) return open;
  auto request = codec::decode_request_record(s.store, r.request);
  if (!request) return std::unexpected(request.error());
  if (format_differs(s, request->format)) return std::unexpected(format_changed());
  // The request's projection must come from an earlier `ProjectionUsed` record.
  if (!s.requests.recorded_projections.contains(request->projection))
    return std::unexpected(HarnessError::integrity("request names an unrecorded projection"));
  if (auto b = composition::check_request_binding(s, *request); !b) return b;
  if (auto d = composition::check_dispatch(s.store, *request); !d) return std::unexpected(d.error());
  s.requests.last_request = r.request;
  // A request made without a composition clears the accepted decision.
  if (!request->composition) s.composition.accepted_decision.reset();
  s.requests.recorded_requests.insert(r.request);
  // The first provider request fixes the format that `format_differs` checks from then on.
  if (request->format != kCompositionContextFormat) s.requests.provider_format = request->format;
  return {};
}

}  // namespace agent_harness::session
