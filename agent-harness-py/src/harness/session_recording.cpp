// Recording items of `Session`: requests, replies, verdicts, failures, outcomes and the model's
// messages, each appended to the run's journal.
#include <string>

#include "agent-harness-py/src/codec/json_arguments.hpp"
#include "agent-harness-py/src/codec/json_writer.hpp"
#include "agent-harness-py/src/error_mapping.hpp"
#include "agent-harness-py/src/harness/session_object.hpp"
#include "agent-harness/src/session/exchanges.hpp"
#include "agent-harness/src/session/requests.hpp"
#include "content-codec/records/reader_error.hpp"
#include "platform/json/messages.hpp"

namespace agent_harness_py::harness {

namespace {

using agent_harness::session::Session;
using pyffi::Ref;
using pyffi::Result;
using pyffi::Signature;
using pyffi::Slots;
using pyffi::Unexpected;
using content_codec::Cid;

Result<Ref> receipt(agent_harness::HarnessResult<agent_harness::session::RecordedRequest> recorded) {
  if (!recorded) return raise(recorded.error());
  std::string out;
  codec::JsonObject obj(out);
  codec::write_string_entry_json(obj, "bytes", recorded->bytes);
  codec::write_cid_entry_json(obj, "id", recorded->request);
  codec::write_cid_entry_json(obj, "projection", recorded->projection);
  obj.close();
  return pyffi::str(out);
}

Result<Ref> none_or_raise(agent_harness::HarnessResult<void> r) {
  if (!r) return raise(r.error());
  return pyffi::none();
}

Result<Ref> cid_or_raise(agent_harness::HarnessResult<Cid> r) {
  if (!r) return raise(r.error());
  return pyffi::str(r->to_string());
}

const Signature kRecordRequest{"Session", "record_request", {"body_json", "format"}, 2};
Result<Ref> record_request(Session& s, const Slots& slots) {
  auto body_text = pyffi::str_arg(slots[0], "body_json");
  if (!body_text) return Unexpected(std::move(body_text.error()));
  auto format = pyffi::str_arg(slots[1], "format");
  if (!format) return Unexpected(std::move(format.error()));
  auto body = parse_json_value(*body_text);
  if (!body) return agent_harness_py::raise(body.error());
  return receipt(agent_harness::session::record_request(s, std::move(*body), *format));
}

const Signature kRecordRenderedRequest{
    "Session", "record_rendered_request", {"body_json", "format", "messages_json"}, 3};
Result<Ref> record_rendered_request(Session& s, const Slots& slots) {
  auto body_text = pyffi::str_arg(slots[0], "body_json");
  if (!body_text) return Unexpected(std::move(body_text.error()));
  auto format = pyffi::str_arg(slots[1], "format");
  if (!format) return Unexpected(std::move(format.error()));
  auto messages_text = pyffi::str_arg(slots[2], "messages_json");
  if (!messages_text) return Unexpected(std::move(messages_text.error()));
  auto body = parse_json_value(*body_text);
  if (!body) return agent_harness_py::raise(body.error());
  auto messages = parse_messages_json(*messages_text);
  if (!messages) return agent_harness_py::raise(messages.error());
  return receipt(agent_harness::session::record_rendered_request(s, std::move(*body), *format, *messages));
}

const Signature kRecordReply{"Session", "record_reply", {"request", "bytes"}, 2};
Result<Ref> record_reply(Session& s, const Slots& slots) {
  auto request = pyffi::str_arg(slots[0], "request");
  if (!request) return Unexpected(std::move(request.error()));
  auto bytes = pyffi::bytes_arg(slots[1], "bytes");
  if (!bytes) return Unexpected(std::move(bytes.error()));
  auto cid = cid_arg(*request);
  if (!cid) return Unexpected(std::move(cid.error()));
  return cid_or_raise(agent_harness::session::record_reply(s, *cid, content_codec::as_bytes(*bytes)));
}

const Signature kRecordVerdict{"Session", "record_verdict", {"reply", "verdict"}, 2};
Result<Ref> record_verdict(Session& s, const Slots& slots) {
  auto reply = pyffi::str_arg(slots[0], "reply");
  if (!reply) return Unexpected(std::move(reply.error()));
  auto word = pyffi::str_arg(slots[1], "verdict");
  if (!word) return Unexpected(std::move(word.error()));
  using agent_frame::event::VerdictClass;
  const auto words = agent_harness::codec::words_desc<VerdictClass>.names;
  auto index = agent_harness::codec::find_name(*word, words);
  if (!index) return pyffi::value_error(json::unknown_variant(*word, words).message);
  auto cid = cid_arg(*reply);
  if (!cid) return Unexpected(std::move(cid.error()));
  return none_or_raise(agent_harness::session::record_verdict(s, *cid, static_cast<VerdictClass>(*index)));
}

const Signature kRecordFailure{"Session", "record_failure", {"reply", "error"}, 2};
Result<Ref> record_failure(Session& s, const Slots& slots) {
  auto reply = pyffi::str_arg(slots[0], "reply");
  if (!reply) return Unexpected(std::move(reply.error()));
  auto error = pyffi::str_arg(slots[1], "error");
  if (!error) return Unexpected(std::move(error.error()));
  auto cid = cid_arg(*reply);
  if (!cid) return Unexpected(std::move(cid.error()));
  return none_or_raise(agent_harness::session::record_failure(s, *cid, *error));
}

const Signature kRecordOutcome{"Session", "record_outcome", {"reply", "outcome", "delivered"}, 3};
Result<Ref> record_outcome(Session& s, const Slots& slots) {
  auto reply = pyffi::str_arg(slots[0], "reply");
  if (!reply) return Unexpected(std::move(reply.error()));
  auto outcome = pyffi::str_arg(slots[1], "outcome");
  if (!outcome) return Unexpected(std::move(outcome.error()));
  auto delivered = pyffi::str_arg(slots[2], "delivered");
  if (!delivered) return Unexpected(std::move(delivered.error()));
  auto cid = cid_arg(*reply);
  if (!cid) return Unexpected(std::move(cid.error()));
  return none_or_raise(agent_harness::session::record_outcome(s, *cid, *outcome, *delivered));
}

const Signature kRecordModelMessage{"Session", "record_model_message", {"reply", "text"}, 2};
Result<Ref> record_model_message(Session& s, const Slots& slots) {
  auto reply = pyffi::str_arg(slots[0], "reply");
  if (!reply) return Unexpected(std::move(reply.error()));
  auto text = pyffi::str_arg(slots[1], "text");
  if (!text) return Unexpected(std::move(text.error()));
  auto cid = cid_arg(*reply);
  if (!cid) return Unexpected(std::move(cid.error()));
  return cid_or_raise(agent_harness::session::record_model_message(s, *cid, *text));
}

const PyMethodDef kItems[] = {
    pyffi::method<kRecordRequest, exclusive_with<record_request>>(
        "record_request($self, body_json, format)\n--\n\n"
        "Record the exact request before dispatch, returning its JSON receipt."),
    pyffi::method<kRecordRenderedRequest, exclusive_with<record_rendered_request>>(
        "record_rendered_request($self, body_json, format, messages_json)\n--\n\n"),
    pyffi::method<kRecordReply, exclusive_with<record_reply>>(
        "record_reply($self, request, bytes)\n--\n\nRecord an observation before it can receive a verdict."),
    pyffi::method<kRecordVerdict, exclusive_with<record_verdict>>(
        "record_verdict($self, reply, verdict)\n--\n\nClassify an observation as answer, narration, or question."),
    pyffi::method<kRecordFailure, exclusive_with<record_failure>>(
        "record_failure($self, reply, error)\n--\n\n"
        "Record failed adjudication without turning a pending reply into success."),
    pyffi::method<kRecordOutcome, exclusive_with<record_outcome>>(
        "record_outcome($self, reply, outcome, delivered)\n--\n\n"),
    pyffi::method<kRecordModelMessage, exclusive_with<record_model_message>>(
        "record_model_message($self, reply, text)\n--\n\n"),
};

}  // namespace

std::span<const PyMethodDef> recording_items() { return kItems; }

}  // namespace agent_harness_py::harness
