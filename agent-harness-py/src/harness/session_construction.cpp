// Construction and accessors of `Session`: the constructor (a new run, in a store directory or in
// memory), the two static restore entry points (an existing run), and the methods that only read
// the session or check its writer.
#include <new>
#include <optional>
#include <string>

#include "agent-harness-py/src/codec/json_writer.hpp"
#include "agent-harness-py/src/codec/session_config.hpp"
#include "agent-harness-py/src/error_mapping.hpp"
#include "agent-harness-py/src/harness/session_class.hpp"
#include "agent-harness-py/src/harness/session_object.hpp"
#include "agent-harness/src/session/requests.hpp"
#include "agent-harness/src/session/transcript.hpp"
#include "content-codec/profile.hpp"
#include "platform/text/utf8.hpp"

namespace agent_harness_py::harness {

namespace {

using agent_harness::session::Session;
using pyffi::Ref;
using pyffi::Result;
using pyffi::Signature;
using pyffi::Slots;
using pyffi::Unexpected;

// ---------------------------------------------------------------- construction

const Signature kNew{"Session", "__new__", {"config_json", "directory"}, 0};
Result<Ref> construct(PyTypeObject* type, const Slots& s) {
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
  return make_session(type, std::move(*created));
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

Result<Ref> pending_replies(Session& s) {
  std::vector<std::string> texts;
  for (const auto& id : s.exchanges.pending_replies) texts.push_back(id.to_string());
  return pyffi::str_list(texts);
}

Result<Ref> last_message(Session& s) {
  if (s.transcript.view_events.empty()) return pyffi::none();
  return pyffi::str(s.transcript.view_events.back().to_string());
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

const PyMethodDef kItems[] = {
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
    pyffi::noargs_method<shared<restored_messages>>("restored_messages", "restored_messages($self)\n--\n\n"),
    pyffi::noargs_method<shared<last_message>>("last_message", "last_message($self)\n--\n\n"),
    pyffi::method<kReplay, shared_with<replay>>(
        "replay($self, request)\n--\n\nReplay the verified bytes of a previously recorded request."),
    pyffi::noargs_method<shared<pending_replies>>(
        "pending_replies",
        "pending_replies($self)\n--\n\nObservations which still need a verdict; a pending reply is not success."),
};

}  // namespace

pyffi::Result<content_codec::Cid> cid_arg(std::string_view text) {
  auto cid = content_codec::parse_dag_cbor_cid(text);
  if (!cid) return agent_harness_py::raise(cid.error());
  return *cid;
}

PyObject* session_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return pyffi::constructor<kNew, construct>(type, args, kwargs);
}

std::span<const PyMethodDef> construction_items() { return kItems; }

}  // namespace agent_harness_py::harness
