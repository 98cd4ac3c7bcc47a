// Tool-batch items of `Session`: the batch opened from a reply, each call's start, return,
// sources, delivery and resolution, the batch's interruption, the view of one call, and named
// tool output outside any batch.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "agent-harness-py/src/codec/json_arguments.hpp"
#include "agent-harness-py/src/error_mapping.hpp"
#include "agent-harness-py/src/harness/session_class.hpp"
#include "agent-harness/src/session/host_records.hpp"
#include "agent-harness/src/session/tools/tool_batches.hpp"
#include "agent-harness/src/session/tools/tool_lifecycle.hpp"
#include "platform/text/utf8.hpp"

namespace agent_harness_py::harness {

namespace {

namespace ks = agent_harness::session;
using agent_harness::codec::ToolReturnKind;
using content_codec::Cid;
using pyffi::Exclusive;
using pyffi::Ref;
using pyffi::Result;
using pyffi::Shared;
using pyffi::Unexpected;

// This works outside any batch: the named bytes are handed straight to the kernel, and the new
// event's id text is returned.
Result<Ref> retain_tool_output(Exclusive<Session> s, std::string_view name, std::span<const std::uint8_t> bytes) {
  auto event = ks::retain_tool_output(*s, name, bytes);
  if (!event) return raise(event.error());
  return pyffi::str(event->to_string());
}

// The steps run in a fixed order: parse the reply id, then the calls, then the messages. The calls
// and the messages both use the message-list parser. The invocation ids come back as a list of
// texts in the order the kernel returns them.
Result<Ref> begin_tool_batch(Exclusive<Session> s, std::string_view reply, std::string_view calls_json,
                             std::string_view messages_json) {
  auto cid = cid_arg(reply);
  if (!cid) return Unexpected(std::move(cid.error()));
  auto calls = parse_messages_json(calls_json);
  if (!calls) return agent_harness_py::raise(calls.error());
  auto messages = parse_messages_json(messages_json);
  if (!messages) return agent_harness_py::raise(messages.error());
  auto invocations = ks::begin_tool_batch(*s, *cid, *calls, *messages);
  if (!invocations) return raise(invocations.error());
  std::vector<std::string> texts;
  texts.reserve(invocations->size());
  for (const Cid& id : *invocations) texts.push_back(id.to_string());
  return pyffi::str_list(texts);
}

// The invocation is parsed here, and the kernel records the start. The result is None on success.
Result<Ref> start_tool_call(Exclusive<Session> s, std::string_view invocation) {
  auto cid = cid_arg(invocation);
  if (!cid) return Unexpected(std::move(cid.error()));
  return none_or_raise(ks::start_tool_call(*s, *cid));
}

// Sources first, then the kind word and its rules, and only then the invocation.
Result<Ref> record_tool_return(Exclusive<Session> s, std::string_view invocation, std::span<const std::uint8_t> bytes,
                               std::string_view kind, std::string_view retained_sources_json) {
  // The sources are parsed for every kind so that retrieval and host returns can refuse a
  // non-empty list. The default `"[]"` yields an empty list.
  auto sources = parse_sources_json(retained_sources_json);
  if (!sources) return agent_harness_py::raise(sources.error());
  ks::ToolReturn form;
  // Observed and failed returns keep their sources, and their bytes are not checked for UTF-8
  // here.
  if (kind == "observed" || kind == "failed") {
    form.kind = kind == "observed" ? ToolReturnKind::Observed : ToolReturnKind::Failed;
    form.sources = std::move(*sources);
  } else if (kind == "retrieval" || kind == "host") {
    if (!sources->empty()) return pyffi::value_error("retained sources apply only to observed or failed returns");
    if (auto bad = text::check_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
      return pyffi::value_error(bad->text());
    form.kind = kind == "retrieval" ? ToolReturnKind::Retrieval : ToolReturnKind::Host;
  } else {
    // The match is exact, so any other word, including a differently cased one, raises here before
    // the invocation is looked at.
    return pyffi::value_error("tool return kind must be observed, failed, retrieval, or host");
  }
  // The invocation is parsed last, so errors in the sources or the kind are reported even when the
  // id is also malformed.
  auto cid = cid_arg(invocation);
  if (!cid) return Unexpected(std::move(cid.error()));
  auto event = ks::record_tool_return(*s, *cid, bytes, form);
  if (!event) return raise(event.error());
  return pyffi::str(event->to_string());
}

// Here the invocation id is parsed before the message JSON, which is the reverse of
// `record_host_envelope`. The result is None on success.
Result<Ref> record_tool_delivery(Exclusive<Session> s, std::string_view invocation, std::string_view message_json) {
  auto cid = cid_arg(invocation);
  if (!cid) return Unexpected(std::move(cid.error()));
  auto message = parse_json_value(message_json);
  if (!message) return agent_harness_py::raise(message.error());
  return none_or_raise(ks::record_tool_delivery(*s, *cid, *message));
}

// The sources are parsed with the same parser that `record_tool_return` uses, then attached to the
// invocation.
Result<Ref> record_tool_sources(Exclusive<Session> s, std::string_view invocation, std::string_view sources_json) {
  auto cid = cid_arg(invocation);
  if (!cid) return Unexpected(std::move(cid.error()));
  auto sources = parse_sources_json(sources_json);
  if (!sources) return agent_harness_py::raise(sources.error());
  return none_or_raise(ks::record_tool_sources(*s, *cid, *sources));
}

// The parsed message is the substitute that closes the call, and it is handed to the kernel as is.
Result<Ref> resolve_tool_call(Exclusive<Session> s, std::string_view invocation, std::string_view message_json) {
  auto cid = cid_arg(invocation);
  if (!cid) return Unexpected(std::move(cid.error()));
  auto message = parse_json_value(message_json);
  if (!message) return agent_harness_py::raise(message.error());
  return none_or_raise(ks::resolve_tool_call(*s, *cid, *message));
}

// Only a reason is needed. The kernel's resulting messages come back as a compact JSON array, or a
// ValueError is raised.
Result<Ref> interrupt_tool_batch(Exclusive<Session> s, std::string_view reason) {
  return message_list(ks::interrupt_tool_batch(*s, reason));
}

// This read only needs shared access. An invocation the kernel cannot find raises its harness
// error, and a found one returns as the text of `tool_call_json`.
Result<Ref> tool_call(Shared<Session> s, std::string_view invocation) {
  auto cid = cid_arg(invocation);
  if (!cid) return Unexpected(std::move(cid.error()));
  auto slot = ks::tools::find_invocation(*s, *cid);
  if (!slot) return raise(slot.error());
  return pyffi::str(ks::tools::tool_call_json(*slot));
}

}  // namespace

// The declared defaults for `record_tool_return` are kind `"observed"` and `"[]"` for the sources,
// so a bare call records an observed return with no sources.
std::vector<PyMethodDef> tool_batch_items() {
  return {
      pyffi::method<"Session", "retain_tool_output($self, name, bytes)", retain_tool_output>(),
      pyffi::method<"Session", "begin_tool_batch($self, reply, calls_json, messages_json)", begin_tool_batch>(
          "Commit the assistant envelope and queued occurrences before execution."),
      pyffi::method<"Session", "start_tool_call($self, invocation)", start_tool_call>(
          "Verify writer authority and record execution intent before host effects."),
      pyffi::method<"Session", "record_tool_return($self, invocation, bytes, kind=\"observed\", "
                               "retained_sources_json=\"[]\")",
                    record_tool_return>(
          "Commit observed bytes immediately. Only an explicitly typed tool error\n"
          "uses `failed`; string contents never determine the recorded outcome."),
      pyffi::method<"Session", "record_tool_delivery($self, invocation, message_json)", record_tool_delivery>(
          "Record the provider envelope after committing the observed return."),
      pyffi::method<"Session", "record_tool_sources($self, invocation, sources_json)", record_tool_sources>(
          "Attach retained external sources after the raw return is committed."),
      pyffi::method<"Session", "resolve_tool_call($self, invocation, message_json)", resolve_tool_call>(
          "Close a queued call using an explicitly host-authored substitute."),
      pyffi::method<"Session", "interrupt_tool_batch($self, reason)", interrupt_tool_batch>(
          "Close remaining protocol slots without replaying external work."),
      pyffi::method<"Session", "tool_call($self, invocation)", tool_call>(),
  };
}

}  // namespace agent_harness_py::harness
