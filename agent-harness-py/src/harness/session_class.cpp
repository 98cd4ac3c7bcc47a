#include "agent-harness-py/src/harness/session_class.hpp"

#include <memory>
#include <new>
#include <optional>

#include "agent-harness-py/src/codec/json_arguments.hpp"
#include "agent-harness-py/src/codec/session_config.hpp"
#include "agent-harness-py/src/codec/json_writer.hpp"
#include "content-codec/records/reader_error.hpp"
#include "agent-harness/src/session/exchanges.hpp"
#include "agent-harness/src/session/requests.hpp"
#include "agent-harness/src/session/transcript.hpp"
#include "platform/json/messages.hpp"
#include "agent-harness-py/src/error_mapping.hpp"
#include "content-codec/profile.hpp"
#include "platform/text/utf8.hpp"

namespace agent_harness_py::harness {

namespace {

using agent_harness::HarnessError;
using agent_harness::session::Session;
using pyffi::Ref;
using pyffi::Result;
using pyffi::Signature;
using pyffi::Slots;
using pyffi::Unexpected;

struct SessionObject {
  PyObject_HEAD
  std::optional<Session> session;
  pyffi::AccessFlag access;
};

SessionObject* object(PyObject* self) { return reinterpret_cast<SessionObject*>(self); }
Session& kernel(PyObject* self) { return *object(self)->session; }

Unexpected raise(const HarnessError& e) { return pyffi::value_error(e.display()); }

Result<PyTypeObject*> the_type() {
  auto t = session_type().get();
  if (!t) return Unexpected(std::move(t.error()));
  return reinterpret_cast<PyTypeObject*>(*t);
}

Result<Ref> make(PyTypeObject* type, Session session) {
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return pyffi::fetch();  // `session` is dropped here, releasing its lock
  new (&object(obj)->session) std::optional<Session>(std::move(session));
  new (&object(obj)->access) pyffi::AccessFlag();
  return Ref::steal(obj);
}

// ---------------------------------------------------------------- construction

const Signature kNew{"Session", "__new__", {"config_json", "directory"}, 0};
Result<Ref> session_new(PyTypeObject* type, const Slots& s) {
  std::string_view config_text = "{}";
  if (s[0] != nullptr) {
    auto t = pyffi::str_arg(s[0], "config_json");
    if (!t) return Unexpected(std::move(t.error()));
    config_text = *t;
  }
  std::optional<std::string> directory;
  if (s[1] != nullptr && s[1] != Py_None) {
    auto d = pyffi::str_arg(s[1], "directory");
    if (!d) return Unexpected(std::move(d.error()));
    directory = std::string(*d);
  }
  auto config = codec::session_config_from_json(config_text);
  if (!config) return agent_harness_py::raise(config.error());
  agent_harness::HarnessResult<Session> created = [&]() -> agent_harness::HarnessResult<Session> {
    if (!directory) return Session::open(std::move(*config));
    auto store = agent_harness::store::FrameStore::open(*directory, config->max_record_bytes);
    if (!store) return std::unexpected(store.error());
    return Session::create(std::move(*store), std::move(*config));
  }();
  if (!created) return raise(created.error());
  return make(type, std::move(*created));
}

// ---------------------------------------------------------------- restore

Result<Ref> restored(agent_harness::HarnessResult<Session> session) {
  if (!session) return raise(session.error());
  return wrap_session(std::move(*session));
}

// directory, head and a third text, converted in that order; the head parsed.
struct RestoreArgs {
  std::string directory;
  content_codec::Cid head;
  std::string_view third;
};
Result<RestoreArgs> restore_args(const Slots& s, const char* third_name) {
  auto dir = pyffi::str_arg(s[0], "directory");
  if (!dir) return Unexpected(std::move(dir.error()));
  auto head = pyffi::str_arg(s[1], "head");
  if (!head) return Unexpected(std::move(head.error()));
  auto third = pyffi::str_arg(s[2], third_name);
  if (!third) return Unexpected(std::move(third.error()));
  auto cid = content_codec::parse_dag_cbor_cid(*head);
  if (!cid) return agent_harness_py::raise(cid.error());
  return RestoreArgs{std::string(*dir), *cid, *third};
}

const Signature kRestore{"Session", "restore", {"directory", "head", "authority"}, 3};
Result<Ref> restore(PyObject*, const Slots& s) {
  auto args = restore_args(s, "authority");
  if (!args) return Unexpected(std::move(args.error()));
  return restored(Session::restore(args->directory, args->head, args->third, std::nullopt));
}

const Signature kRestoreWithConfig{"Session", "restore_with_config", {"directory", "head", "config_json"}, 3};
Result<Ref> restore_with_config(PyObject*, const Slots& s) {
  auto args = restore_args(s, "config_json");
  if (!args) return Unexpected(std::move(args.error()));
  auto config = codec::session_config_from_json(args->third);
  if (!config) return agent_harness_py::raise(config.error());
  if (auto r = agent_harness::session::admit_config(*config); !r) return raise(r.error());
  std::string authority = config->authority;
  return restored(Session::restore(args->directory, args->head, authority, *config));
}

// ---------------------------------------------------------------- accessors

template <Result<Ref> (*Body)(Session&)>
Result<Ref> shared(PyObject* self) {
  auto guard = object(self)->access.shared();
  if (!guard) return Unexpected(std::move(guard.error()));
  return Body(kernel(self));
}

template <Result<Ref> (*Body)(Session&)>
Result<Ref> exclusive(PyObject* self) {
  auto guard = object(self)->access.exclusive();
  if (!guard) return Unexpected(std::move(guard.error()));
  return Body(kernel(self));
}

Result<Ref> run_id(Session& s) { return pyffi::str(s.run.to_string()); }
Result<Ref> head(Session& s) { return pyffi::str(s.head.to_string()); }

Result<Ref> checkpoint_path(Session& s) {
  auto path = s.checkpoint_path();
  if (!path) return pyffi::none();
  return pyffi::str(text::utf8_lossy(*path));
}

Result<Ref> config(Session& s) {
  std::string out;
  codec::write_session_config_json(s.config, out);
  return pyffi::str(out);
}

Result<Ref> ensure_writer(Session& s) {
  if (auto r = s.ensure_writer(); !r) return raise(r.error());
  return pyffi::none();
}

Result<Ref> start_turn(Session& s) {
  s.start_turn();
  return pyffi::none();
}

Result<Ref> pending_replies(Session& s) {
  std::vector<std::string> texts;
  for (const auto& id : s.exchanges.pending_replies) texts.push_back(id.to_string());
  return pyffi::str_list(texts);
}

Result<Ref> last_message(Session& s) {
  if (s.transcript.view_events.empty()) return pyffi::none();
  return pyffi::str(s.transcript.view_events.back().to_string());
}

const Signature kAccount{"Session", "account_navigation_elapsed", {"milliseconds"}, 1};
Result<Ref> account_navigation_elapsed(PyObject* self, const Slots& slots) {
  auto guard = object(self)->access.exclusive();
  if (!guard) return Unexpected(std::move(guard.error()));
  auto ms = pyffi::u64_arg(slots[0], "milliseconds");
  if (!ms) return Unexpected(std::move(ms.error()));
  Session& s = kernel(self);
  s.navigation.elapsed = agent_harness::session::add(s.navigation.elapsed, agent_harness::session::from_millis(*ms));
  return pyffi::none();
}

// ---------------------------------------------------------------- recording

using content_codec::Cid;

// Exclusive access, then the body with the slots.
template <Result<Ref> (*Body)(Session&, const Slots&)>
Result<Ref> exclusive_with(PyObject* self, const Slots& slots) {
  auto guard = object(self)->access.exclusive();
  if (!guard) return Unexpected(std::move(guard.error()));
  return Body(kernel(self), slots);
}
template <Result<Ref> (*Body)(Session&, const Slots&)>
Result<Ref> shared_with(PyObject* self, const Slots& slots) {
  auto guard = object(self)->access.shared();
  if (!guard) return Unexpected(std::move(guard.error()));
  return Body(kernel(self), slots);
}

Result<Cid> cid_arg(std::string_view text) {
  auto cid = content_codec::parse_dag_cbor_cid(text);
  if (!cid) return agent_harness_py::raise(cid.error());
  return *cid;
}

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

const Signature kReplay{"Session", "replay", {"request"}, 1};
Result<Ref> replay(Session& s, const Slots& slots) {
  auto request = pyffi::str_arg(slots[0], "request");
  if (!request) return Unexpected(std::move(request.error()));
  auto cid = cid_arg(*request);
  if (!cid) return Unexpected(std::move(cid.error()));
  auto bytes = agent_harness::session::replay(s, *cid);
  if (!bytes) return raise(bytes.error());
  return pyffi::bytes(*bytes);
}

Result<Ref> restored_messages(Session& s) {
  auto messages = agent_harness::session::restored_messages(s);
  if (!messages) return raise(messages.error());
  std::string out;
  codec::write_json_array(*messages, out);
  return pyffi::str(out);
}

// ---------------------------------------------------------------- the class

PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return pyffi::constructor<kNew, session_new>(type, args, kwargs);
}

void tp_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  std::destroy_at(&object(self)->session);  // releases the run's writer lock
  std::destroy_at(&object(self)->access);
  type->tp_free(self);
  Py_DECREF(type);
}

// Items in the order of the class's method table; the recording, tool-batch, projection and
// restore items join as their operations are built.
PyMethodDef kMethods[] = {
    pyffi::method<kRestore, restore>(
        "restore(directory, head, authority)\n--\n\n"
        "Restore only after the recorded run and its authority have been verified.",
        METH_STATIC),
    pyffi::method<kRestoreWithConfig, restore_with_config>("restore_with_config(directory, head, config_json)\n--\n\n",
                                                           METH_STATIC),
    pyffi::noargs_method<shared<run_id>>("run_id", "run_id($self)\n--\n\n"),
    pyffi::noargs_method<shared<checkpoint_path>>("checkpoint_path", "checkpoint_path($self)\n--\n\n"),
    pyffi::noargs_method<shared<config>>("config", "config($self)\n--\n\n"),
    pyffi::noargs_method<shared<head>>("head",
                                       "head($self)\n--\n\nThe durable head to retain for a subsequent restore."),
    pyffi::noargs_method<exclusive<ensure_writer>>(
        "ensure_writer",
        "ensure_writer($self)\n--\n\nVerify this process still owns the current run before host side effects."),
    pyffi::noargs_method<exclusive<start_turn>>(
        "start_turn", "start_turn($self)\n--\n\nReset the host's per-turn navigation and elapsed-time budgets."),
    pyffi::method<kAccount, account_navigation_elapsed>(
        "account_navigation_elapsed($self, milliseconds)\n--\n\n"
        "Charge the host's external navigation work to the same elapsed budget."),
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
    pyffi::noargs_method<shared<restored_messages>>("restored_messages", "restored_messages($self)\n--\n\n"),
    pyffi::method<kRecordOutcome, exclusive_with<record_outcome>>(
        "record_outcome($self, reply, outcome, delivered)\n--\n\n"),
    pyffi::method<kRecordModelMessage, exclusive_with<record_model_message>>(
        "record_model_message($self, reply, text)\n--\n\n"),
    pyffi::noargs_method<shared<last_message>>("last_message", "last_message($self)\n--\n\n"),
    pyffi::method<kReplay, shared_with<replay>>(
        "replay($self, request)\n--\n\nReplay the verified bytes of a previously recorded request."),
    pyffi::noargs_method<shared<pending_replies>>(
        "pending_replies",
        "pending_replies($self)\n--\n\nObservations which still need a verdict; a pending reply is not success."),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Session(config_json=\"{}\", directory=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(&tp_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&tp_dealloc)},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};

PyType_Spec kSpec{"builtins.Session", sizeof(SessionObject), 0, Py_TPFLAGS_DEFAULT, kSlots};

}  // namespace

pyffi::LazyType& session_type() {
  static pyffi::LazyType type(&kSpec);
  return type;
}

Result<Ref> wrap_session(Session session) {
  auto type = the_type();
  if (!type) return Unexpected(std::move(type.error()));
  return make(*type, std::move(session));
}

}  // namespace agent_harness_py::harness
