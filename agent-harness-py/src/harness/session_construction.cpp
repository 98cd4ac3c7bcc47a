// Construction and accessors of `Session`: the constructor (a new run, in a store directory or in
// memory), the two static restore entry points (an existing run), and the methods that read the
// session or check its writer.
#include <optional>
#include <string>
#include <vector>

#include "agent-harness-py/src/codec/json_writer.hpp"
#include "agent-harness-py/src/codec/session_config.hpp"
#include "agent-harness-py/src/error_mapping.hpp"
#include "agent-harness-py/src/harness/session_class.hpp"
#include "agent-harness/src/session/requests.hpp"
#include "agent-harness/src/session/transcript.hpp"
#include "content-codec/profile.hpp"
#include "platform/text/utf8.hpp"

namespace agent_harness_py::harness {

namespace {

using pyffi::Exclusive;
using pyffi::Ref;
using pyffi::Result;
using pyffi::Shared;
using pyffi::Unexpected;

// ---------------------------------------------------------------- construction

Result<Session> construct(std::string_view config_json, std::optional<pyffi::PathText> directory) {
  // The qualified `agent_harness_py::raise` from the error mapping turns a codec parse error into
  // a Python error, while the unqualified `raise` further down handles harness errors. A config
  // that fails to parse stops construction before any store is opened.
  auto config = codec::session_config_from_json(config_json);
  if (!config) return agent_harness_py::raise(config.error());
  // With no directory, `Session::open` builds the session from the config alone. With a directory,
  // `FrameStore::open` runs first, using the config's `max_record_bytes` as the store's record
  // limit, and then `Session::create` follows. That limit is read before the config is moved into
  // `Session::create`, so the two lines must keep this order.
  agent_harness::HarnessResult<Session> created = [&]() -> agent_harness::HarnessResult<Session> {
    if (!directory) return Session::open(std::move(*config));
    auto store = agent_harness::store::FrameStore::open(directory->text, config->max_record_bytes);
    if (!store) return std::unexpected(store.error());
    return Session::create(std::move(*store), std::move(*config));
  }();
  // A store failure and a session failure both reach this point as one harness error, raised as a
  // ValueError carrying its display text.
  if (!created) return raise(created.error());
  return std::move(*created);
}

// ---------------------------------------------------------------- restore

Result<Ref> restored(agent_harness::HarnessResult<Session> session) {
  // This is the shared tail of both restore entry points. A failed restore raises. A successful
  // one is wrapped as a new instance of the class object that `session_class()` returns.
  if (!session) return raise(session.error());
  return session_class().wrap(std::move(*session));
}

// A malformed `head` is rejected by the DAG-CBOR identifier parse before the directory is touched.
// The restore gets the caller's authority and no config.
Result<Ref> restore(pyffi::PathText directory, std::string_view head, std::string_view authority) {
  auto cid = content_codec::parse_dag_cbor_cid(head);
  if (!cid) return agent_harness_py::raise(cid.error());
  return restored(Session::restore(directory.text, *cid, authority, std::nullopt));
}

// The steps run in a fixed order: parse the head, parse the config, have `admit_config` accept it,
// and only then restore. In this form the authority comes from the config's `authority` field
// instead of from an argument, and it is copied into its own string before the config is passed
// along.
Result<Ref> restore_with_config(pyffi::PathText directory, std::string_view head, std::string_view config_json) {
  auto cid = content_codec::parse_dag_cbor_cid(head);
  if (!cid) return agent_harness_py::raise(cid.error());
  auto config = codec::session_config_from_json(config_json);
  if (!config) return agent_harness_py::raise(config.error());
  if (auto r = agent_harness::session::admit_config(*config); !r) return raise(r.error());
  std::string authority = config->authority;
  return restored(Session::restore(directory.text, *cid, authority, *config));
}

// ---------------------------------------------------------------- accessors

Result<Ref> run_id(Shared<Session> s) { return pyffi::str(s->run.to_string()); }
Result<Ref> head(Shared<Session> s) { return pyffi::str(s->head.to_string()); }

// When the session reports no checkpoint path, the result is None. Otherwise the path bytes go
// through lossy UTF-8 conversion, so an undecodable path still yields a `str`.
Result<Ref> checkpoint_path(Shared<Session> s) {
  auto path = s->checkpoint_path();
  if (!path) return pyffi::none();
  return pyffi::str(text::utf8_lossy(*path));
}

// The config is written back out with the session-config JSON writer, the counterpart of the
// parser the constructor and `restore_with_config` use.
Result<Ref> config(Shared<Session> s) {
  std::string out;
  codec::write_session_config_json(s->config, out);
  return pyffi::str(out);
}

// This needs exclusive access because it asks the kernel to check writer ownership. It returns
// None when the check passes and raises a ValueError when it fails.
Result<Ref> ensure_writer(Exclusive<Session> s) {
  if (auto r = s->ensure_writer(); !r) return raise(r.error());
  return pyffi::none();
}

// When the transcript has no view events this returns None. Otherwise it returns the text of the
// newest event.
Result<Ref> last_message(Shared<Session> s) {
  if (s->transcript.view_events.empty()) return pyffi::none();
  return pyffi::str(s->transcript.view_events.back().to_string());
}

Result<Ref> restored_messages(Shared<Session> s) { return message_list(agent_harness::session::restored_messages(*s)); }

// The id error from `cid_arg` is already a Python error, so it is forwarded as is instead of going
// through `raise`. On success the recorded request's bytes come back as a `bytes` object.
Result<Ref> replay(Shared<Session> s, std::string_view request) {
  auto cid = cid_arg(request);
  if (!cid) return Unexpected(std::move(cid.error()));
  auto bytes = agent_harness::session::replay(*s, *cid);
  if (!bytes) return raise(bytes.error());
  return pyffi::bytes(*bytes);
}

// This returns a list of id texts in the order the pending-reply collection holds them, and an
// empty list when nothing is pending.
Result<Ref> pending_replies(Shared<Session> s) {
  std::vector<std::string> texts;
  for (const auto& id : s->exchanges.pending_replies) texts.push_back(id.to_string());
  return pyffi::str_list(texts);
}

}  // namespace

// Every item that takes an identifier parses it here, using the same DAG-CBOR parse as restore. A
// malformed text becomes a Python error that callers pass on unchanged.
Result<content_codec::Cid> cid_arg(std::string_view text) {
  auto cid = content_codec::parse_dag_cbor_cid(text);
  if (!cid) return agent_harness_py::raise(cid.error());
  return *cid;
}

Result<Ref> none_or_raise(const agent_harness::HarnessResult<void>& r) {
  if (!r) return raise(r.error());
  return pyffi::none();
}

// On success the messages become one compact JSON array string.
Result<Ref> message_list(const agent_harness::HarnessResult<std::vector<json::Value>>& messages) {
  if (!messages) return raise(messages.error());
  std::string out;
  codec::write_json_array(*messages, out);
  return pyffi::str(out);
}

// Leaving `directory` as None selects the in-memory `Session::open` path in `construct`, and
// `config_json` defaults to the empty object `"{}"`.
pyffi::Constructor session_constructor() {
  return pyffi::constructor<"Session(config_json=\"{}\", directory=None)", construct>();
}

// The order of this list does not matter, because the class reorders the items by its fixed table.
// The two restore entries have no `$self`, so they are called on the class instead of on an
// instance.
std::vector<PyMethodDef> construction_items() {
  return {
      pyffi::method<"Session", "restore(directory, head, authority)", restore>(
          "Restore only after the recorded run and its authority have been verified."),
      pyffi::method<"Session", "restore_with_config(directory, head, config_json)", restore_with_config>(),
      pyffi::method<"Session", "run_id($self)", run_id>(),
      pyffi::method<"Session", "checkpoint_path($self)", checkpoint_path>(),
      pyffi::method<"Session", "config($self)", config>(),
      pyffi::method<"Session", "head($self)", head>("The durable head to retain for a subsequent restore."),
      pyffi::method<"Session", "ensure_writer($self)", ensure_writer>(
          "Verify this process still owns the current run before host side effects."),
      pyffi::method<"Session", "restored_messages($self)", restored_messages>(),
      pyffi::method<"Session", "last_message($self)", last_message>(),
      pyffi::method<"Session", "replay($self, request)", replay>(
          "Replay the verified bytes of a previously recorded request."),
      pyffi::method<"Session", "pending_replies($self)", pending_replies>(
          "Observations which still need a verdict; a pending reply is not success."),
  };
}

}  // namespace agent_harness_py::harness
