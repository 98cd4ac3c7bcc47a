// Recording items of `Session`: requests, replies, verdicts, failures, outcomes, the model's
// messages, the host's interventions and envelopes and its declared transcript, each appended to
// the run's journal.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "agent-harness-py/src/codec/json_arguments.hpp"
#include "agent-harness-py/src/error_mapping.hpp"
#include "agent-harness-py/src/harness/session_class.hpp"
#include "agent-harness/src/session/exchanges.hpp"
#include "agent-harness/src/session/host_records.hpp"
#include "agent-harness/src/session/requests.hpp"
#include "content-codec/records/reader_error.hpp"
#include "platform/json/json.hpp"
#include "platform/json/messages.hpp"

namespace agent_harness_py::harness {

namespace {

using content_codec::Cid;
using pyffi::Exclusive;
using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;

// The receipt is a JSON object with three keys. `bytes` holds the recorded bytes, moved out of the
// result. `id` and `projection` hold the text of the request id and the projection id. A failed
// record raises instead.
Result<Ref> receipt(agent_harness::HarnessResult<agent_harness::session::RecordedRequest> recorded) {
  if (!recorded) return raise(recorded.error());
  ::json::Object obj;
  obj.emplace("bytes", std::move(recorded->bytes));
  obj.emplace("id", recorded->request.to_string());
  obj.emplace("projection", recorded->projection.to_string());
  return pyffi::str(::json::write(::json::Value(std::move(obj))));
}

// This is the shared tail for records that produce a new id: the id's text, or a ValueError.
Result<Ref> cid_or_raise(agent_harness::HarnessResult<Cid> r) {
  if (!r) return raise(r.error());
  return pyffi::str(r->to_string());
}

// The body must parse as a JSON value. It is moved into the kernel together with the `format`
// word, and the receipt comes back as JSON text.
Result<Ref> record_request(Exclusive<Session> s, std::string_view body_json, std::string_view format) {
  auto body = parse_json_value(body_json);
  if (!body) return agent_harness_py::raise(body.error());
  return receipt(agent_harness::session::record_request(*s, std::move(*body), format));
}

// The body is parsed before the messages, so a bad body is reported even when the messages are
// also malformed. The receipt has the same shape as for `record_request`.
Result<Ref> record_rendered_request(Exclusive<Session> s, std::string_view body_json, std::string_view format,
                                    std::string_view messages_json) {
  auto body = parse_json_value(body_json);
  if (!body) return agent_harness_py::raise(body.error());
  auto messages = parse_messages_json(messages_json);
  if (!messages) return agent_harness_py::raise(messages.error());
  return receipt(agent_harness::session::record_rendered_request(*s, std::move(*body), format, *messages));
}

// The reply bytes go to the kernel unchanged against the parsed request id, and the result is the
// text of the new reply id.
Result<Ref> record_reply(Exclusive<Session> s, std::string_view request, std::span<const std::uint8_t> bytes) {
  auto cid = cid_arg(request);
  if (!cid) return Unexpected(std::move(cid.error()));
  return cid_or_raise(agent_harness::session::record_reply(*s, *cid, bytes));
}

// The verdict word is checked against the `VerdictClass` name table before the reply id is parsed,
// so an unknown word is reported first even when the id is malformed. The matched word's position
// in the table becomes the `VerdictClass` value through a cast.
Result<Ref> record_verdict(Exclusive<Session> s, std::string_view reply, std::string_view verdict) {
  using agent_frame::event::VerdictClass;
  const auto words = agent_harness::codec::words_desc<VerdictClass>.names;
  auto index = agent_harness::codec::find_name(verdict, words);
  // The ValueError message comes from `json::unknown_variant`, built from the rejected word and
  // the table of accepted names.
  if (!index) return pyffi::value_error(json::unknown_variant(verdict, words).message);
  auto cid = cid_arg(reply);
  if (!cid) return Unexpected(std::move(cid.error()));
  return none_or_raise(agent_harness::session::record_verdict(*s, *cid, static_cast<VerdictClass>(*index)));
}

// The error text is recorded against the parsed reply id, and the result is None on success.
Result<Ref> record_failure(Exclusive<Session> s, std::string_view reply, std::string_view error) {
  auto cid = cid_arg(reply);
  if (!cid) return Unexpected(std::move(cid.error()));
  return none_or_raise(agent_harness::session::record_failure(*s, *cid, error));
}

// The `outcome` and `delivered` texts reach the kernel unchanged, and only the reply id is parsed
// here.
Result<Ref> record_outcome(Exclusive<Session> s, std::string_view reply, std::string_view outcome,
                           std::string_view delivered) {
  auto cid = cid_arg(reply);
  if (!cid) return Unexpected(std::move(cid.error()));
  return none_or_raise(agent_harness::session::record_outcome(*s, *cid, outcome, delivered));
}

// The text is tied to the parsed reply id, and the new record's id text is returned.
Result<Ref> record_model_message(Exclusive<Session> s, std::string_view reply, std::string_view text) {
  auto cid = cid_arg(reply);
  if (!cid) return Unexpected(std::move(cid.error()));
  return cid_or_raise(agent_harness::session::record_model_message(*s, *cid, text));
}

// The Python argument order is text then parent, and the kernel takes them the same way. Only the
// parent is parsed here, and the new intervention's id text is returned.
Result<Ref> record_intervention(Exclusive<Session> s, std::string_view text, std::string_view parent) {
  auto cid = cid_arg(parent);
  if (!cid) return Unexpected(std::move(cid.error()));
  return cid_or_raise(agent_harness::session::record_intervention(*s, text, *cid));
}

// This has the same shape as `record_intervention`, using the host-message kernel call.
Result<Ref> record_host_message(Exclusive<Session> s, std::string_view text, std::string_view parent) {
  auto cid = cid_arg(parent);
  if (!cid) return Unexpected(std::move(cid.error()));
  return cid_or_raise(agent_harness::session::record_host_message(*s, text, *cid));
}

// The message JSON is parsed before the parent id, so a JSON error is reported first. The parsed
// envelope is recorded under that parent.
Result<Ref> record_host_envelope(Exclusive<Session> s, std::string_view message_json, std::string_view parent) {
  auto message = parse_json_value(message_json);
  if (!message) return agent_harness_py::raise(message.error());
  auto cid = cid_arg(parent);
  if (!cid) return Unexpected(std::move(cid.error()));
  return cid_or_raise(agent_harness::session::record_host_envelope(*s, *message, *cid));
}

// The whole declared transcript is parsed as one message list and recorded in a single call. The
// result is None on success.
Result<Ref> record_messages(Exclusive<Session> s, std::string_view messages_json) {
  auto messages = parse_messages_json(messages_json);
  if (!messages) return agent_harness_py::raise(messages.error());
  return none_or_raise(agent_harness::session::record_messages(*s, *messages));
}

}  // namespace

// Only the `record_request` docstring mentions a receipt, and that is the JSON object built by
// `receipt`.
std::vector<PyMethodDef> recording_items() {
  return {
      pyffi::method<"Session", "record_request($self, body_json, format)", record_request>(
          "Record the exact request before dispatch, returning its JSON receipt."),
      pyffi::method<"Session", "record_rendered_request($self, body_json, format, messages_json)",
                    record_rendered_request>(),
      pyffi::method<"Session", "record_reply($self, request, bytes)", record_reply>(
          "Record an observation before it can receive a verdict."),
      pyffi::method<"Session", "record_verdict($self, reply, verdict)", record_verdict>(
          "Classify an observation as answer, narration, or question."),
      pyffi::method<"Session", "record_failure($self, reply, error)", record_failure>(
          "Record failed adjudication without turning a pending reply into success."),
      pyffi::method<"Session", "record_outcome($self, reply, outcome, delivered)", record_outcome>(),
      pyffi::method<"Session", "record_model_message($self, reply, text)", record_model_message>(),
      pyffi::method<"Session", "record_intervention($self, text, parent)", record_intervention>(
          "Append an explicit host intervention, preserving its causal parent."),
      pyffi::method<"Session", "record_host_message($self, text, parent)", record_host_message>(),
      pyffi::method<"Session", "record_host_envelope($self, message_json, parent)", record_host_envelope>(),
      pyffi::method<"Session", "record_messages($self, messages_json)", record_messages>(),
  };
}

}  // namespace agent_harness_py::harness
