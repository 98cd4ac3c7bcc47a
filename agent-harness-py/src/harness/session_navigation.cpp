// Projection and navigation items of `Session`: the per-turn navigation budgets that the host
// resets and charges.
#include <cstdint>
#include <vector>

#include "agent-harness-py/src/harness/session_class.hpp"

namespace agent_harness_py::harness {

namespace {

using pyffi::Exclusive;
using pyffi::Ref;
using pyffi::Result;

Result<Ref> start_turn(Exclusive<Session> s) {
  s->start_turn();
  return pyffi::none();
}

Result<Ref> account_navigation_elapsed(Exclusive<Session> s, std::uint64_t milliseconds) {
  namespace ks = agent_harness::session;
  s->navigation.elapsed = ks::add(s->navigation.elapsed, ks::from_millis(milliseconds));
  return pyffi::none();
}

}  // namespace

std::vector<PyMethodDef> navigation_items() {
  return {
      pyffi::method<"Session", "start_turn($self)", start_turn>(
          "Reset the host's per-turn navigation and elapsed-time budgets."),
      pyffi::method<"Session", "account_navigation_elapsed($self, milliseconds)", account_navigation_elapsed>(
          "Charge the host's external navigation work to the same elapsed budget."),
  };
}

}  // namespace agent_harness_py::harness
