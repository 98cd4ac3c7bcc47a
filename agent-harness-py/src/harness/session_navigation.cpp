// Projection and navigation items of `Session`: the per-turn navigation budgets that the host
// resets and charges, projection under a byte budget, the catalog, bounded re-reads, and the
// exchanges with the models that navigate or adjudicate.
#include <cstdint>
#include <string>
#include <vector>

#include "agent-harness-py/src/codec/json_arguments.hpp"
#include "agent-harness-py/src/error_mapping.hpp"
#include "agent-harness-py/src/harness/session_class.hpp"
#include "agent-harness/src/session/catalog.hpp"
#include "agent-harness/src/session/consultations.hpp"
#include "agent-harness/src/session/navigation_requests.hpp"
#include "agent-harness/src/session/project_operations.hpp"
#include "agent-harness/src/session/retrieval.hpp"

namespace agent_harness_py::harness {

namespace {

using pyffi::Exclusive;
using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;
namespace ks = agent_harness::session;

// This runs under exclusive access and always returns None, because the kernel's `start_turn`
// returns nothing this wrapper checks.
Result<Ref> start_turn(Exclusive<Session> s) {
  s->start_turn();
  return pyffi::none();
}

// The milliseconds are turned into a duration with `from_millis` and added with `ks::add` to the
// same `navigation.elapsed` counter that the turn budget uses. For example, 1500 ms already
// charged plus a call with 250 leaves 1750 ms.
Result<Ref> account_navigation_elapsed(Exclusive<Session> s, std::uint64_t milliseconds) {
  s->navigation.elapsed = ks::add(s->navigation.elapsed, ks::from_millis(milliseconds));
  return pyffi::none();
}

// This is the shared tail for kernel calls that produce one JSON value: the value is returned as
// written JSON text, or a ValueError is raised.
Result<Ref> json_text(const agent_harness::HarnessResult<json::Value>& value) {
  if (!value) return raise(value.error());
  return pyffi::str(json::write(*value));
}

// The cid is handed to the kernel as raw text and not run through `cid_arg`, so the kernel does
// its parsing, and a bad id comes back as a harness error. `offset` and `max_bytes` bound the page
// that is returned.
Result<Ref> re_read(Exclusive<Session> s, std::string_view cid, std::uint64_t offset, std::uint64_t max_bytes) {
  return json_text(ks::re_read(*s, cid, offset, max_bytes));
}

// A message-list parse error is raised through the error mapping before the kernel runs. The
// parsed messages are moved into the projection, and the result is a compact JSON array under
// `max_bytes`.
Result<Ref> project(Exclusive<Session> s, std::string_view messages_json, std::uint64_t max_bytes) {
  auto messages = parse_messages_json(messages_json);
  if (!messages) return agent_harness_py::raise(messages.error());
  return message_list(ks::project(*s, std::move(*messages), max_bytes));
}

// This uses the same parse as `project`, but the messages are passed by reference and the catalog
// comes back as a single JSON value's text, not as a message array.
Result<Ref> catalog(Exclusive<Session> s, std::string_view messages_json, std::uint64_t max_bytes) {
  auto messages = parse_messages_json(messages_json);
  if (!messages) return agent_harness_py::raise(messages.error());
  return json_text(ks::catalog(*s, *messages, max_bytes));
}

// The kernel takes a vector of `std::string`, so the selected ids are copied once into owned
// strings. They stay unparsed text, and their checking is left to `project_selection`.
Result<Ref> project_selection(Exclusive<Session> s, std::string_view messages_json,
                              std::vector<std::string_view> selected_cids, std::uint64_t max_bytes) {
  auto messages = parse_messages_json(messages_json);
  if (!messages) return agent_harness_py::raise(messages.error());
  const std::vector<std::string> texts(selected_cids.begin(), selected_cids.end());
  return message_list(ks::project_selection(*s, *messages, texts, max_bytes));
}

// The catalog argument is parsed as any JSON value, not as a message list. On success the recorded
// request event's id is returned as text.
Result<Ref> record_navigation_request(Exclusive<Session> s, std::string_view catalog_json, std::string_view prompt) {
  auto page = parse_json_value(catalog_json);
  if (!page) return agent_harness_py::raise(page.error());
  auto event = ks::record_navigation_request(*s, *page, prompt);
  if (!event) return raise(event.error());
  return pyffi::str(event->to_string());
}

// The request id is parsed before the reply text reaches the kernel, and the result is None on
// success. This body is also registered as `record_adjudication_reply`.
Result<Ref> record_navigation_reply(Exclusive<Session> s, std::string_view request, std::string_view reply) {
  auto cid = cid_arg(request);
  if (!cid) return Unexpected(std::move(cid.error()));
  return none_or_raise(ks::record_navigation_reply(*s, *cid, reply));
}

// This has the same shape as the reply. The error text is recorded against the parsed request id,
// and the body is also registered as `record_adjudication_failure`.
Result<Ref> record_navigation_failure(Exclusive<Session> s, std::string_view request, std::string_view error) {
  auto cid = cid_arg(request);
  if (!cid) return Unexpected(std::move(cid.error()));
  return none_or_raise(ks::record_navigation_failure(*s, *cid, error));
}

// An adjudication request is keyed by a reply's id, where a navigation request is keyed by a
// catalog. It returns the new event's id text.
Result<Ref> record_adjudication_request(Exclusive<Session> s, std::string_view reply, std::string_view prompt) {
  auto cid = cid_arg(reply);
  if (!cid) return Unexpected(std::move(cid.error()));
  auto event = ks::record_adjudication_request(*s, *cid, prompt);
  if (!event) return raise(event.error());
  return pyffi::str(event->to_string());
}

}  // namespace

// Because of the twin registrations, `record_adjudication_reply` and `record_adjudication_failure`
// run exactly the navigation bodies with the same arguments.
std::vector<PyMethodDef> navigation_items() {
  return {
      pyffi::method<"Session", "start_turn($self)", start_turn>(
          "Reset the host's per-turn navigation and elapsed-time budgets."),
      pyffi::method<"Session", "account_navigation_elapsed($self, milliseconds)", account_navigation_elapsed>(
          "Charge the host's external navigation work to the same elapsed budget."),
      pyffi::method<"Session", "re_read($self, cid, offset, max_bytes)", re_read>(
          "Retrieve a bounded page; access and byte limits remain host decisions."),
      pyffi::method<"Session", "project($self, messages_json, max_bytes)", project>(
          "Project caller-supplied role/content messages under the host budget."),
      pyffi::method<"Session", "catalog($self, messages_json, max_bytes)", catalog>(),
      pyffi::method<"Session", "project_selection($self, messages_json, selected_cids, max_bytes)",
                    project_selection>(),
      pyffi::method<"Session", "record_navigation_request($self, catalog_json, prompt)", record_navigation_request>(),
      pyffi::method<"Session", "record_navigation_reply($self, request, reply)", record_navigation_reply>(),
      pyffi::method<"Session", "record_navigation_failure($self, request, error)", record_navigation_failure>(),
      pyffi::method<"Session", "record_adjudication_request($self, reply, prompt)", record_adjudication_request>(),
      // The adjudication twins share the navigation operations; only their names differ.
      pyffi::method<"Session", "record_adjudication_reply($self, request, reply)", record_navigation_reply>(),
      pyffi::method<"Session", "record_adjudication_failure($self, request, error)", record_navigation_failure>(),
  };
}

}  // namespace agent_harness_py::harness
