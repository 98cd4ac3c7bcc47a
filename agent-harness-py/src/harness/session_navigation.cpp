// Projection and navigation items of `Session`: the per-turn navigation budgets that the host
// resets and charges, and the exchanges with the models that navigate or adjudicate.
#include <cstdint>
#include <vector>

#include "agent-harness-py/src/harness/session_class.hpp"
#include "agent-harness/src/session/consultations.hpp"

namespace agent_harness_py::harness {

namespace {

using pyffi::Exclusive;
using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;
namespace ks = agent_harness::session;

Result<Ref> start_turn(Exclusive<Session> s) {
  s->start_turn();
  return pyffi::none();
}

Result<Ref> account_navigation_elapsed(Exclusive<Session> s, std::uint64_t milliseconds) {
  s->navigation.elapsed = ks::add(s->navigation.elapsed, ks::from_millis(milliseconds));
  return pyffi::none();
}

Result<Ref> none_or_raise(agent_harness::HarnessResult<void> r) {
  if (!r) return raise(r.error());
  return pyffi::none();
}

Result<Ref> record_navigation_reply(Exclusive<Session> s, std::string_view request, std::string_view reply) {
  auto cid = cid_arg(request);
  if (!cid) return Unexpected(std::move(cid.error()));
  return none_or_raise(ks::record_navigation_reply(*s, *cid, reply));
}

Result<Ref> record_navigation_failure(Exclusive<Session> s, std::string_view request, std::string_view error) {
  auto cid = cid_arg(request);
  if (!cid) return Unexpected(std::move(cid.error()));
  return none_or_raise(ks::record_navigation_failure(*s, *cid, error));
}

Result<Ref> record_adjudication_request(Exclusive<Session> s, std::string_view reply, std::string_view prompt) {
  auto cid = cid_arg(reply);
  if (!cid) return Unexpected(std::move(cid.error()));
  auto event = ks::record_adjudication_request(*s, *cid, prompt);
  if (!event) return raise(event.error());
  return pyffi::str(event->to_string());
}

}  // namespace

std::vector<PyMethodDef> navigation_items() {
  return {
      pyffi::method<"Session", "start_turn($self)", start_turn>(
          "Reset the host's per-turn navigation and elapsed-time budgets."),
      pyffi::method<"Session", "account_navigation_elapsed($self, milliseconds)", account_navigation_elapsed>(
          "Charge the host's external navigation work to the same elapsed budget."),
      pyffi::method<"Session", "record_navigation_reply($self, request, reply)", record_navigation_reply>(),
      pyffi::method<"Session", "record_navigation_failure($self, request, error)", record_navigation_failure>(),
      pyffi::method<"Session", "record_adjudication_request($self, reply, prompt)", record_adjudication_request>(),
      // The adjudication twins share the navigation operations; only their names differ.
      pyffi::method<"Session", "record_adjudication_reply($self, request, reply)", record_navigation_reply>(),
      pyffi::method<"Session", "record_adjudication_failure($self, request, error)", record_navigation_failure>(),
  };
}

}  // namespace agent_harness_py::harness
