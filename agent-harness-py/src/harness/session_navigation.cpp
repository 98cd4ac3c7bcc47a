// Projection and navigation items of `Session`: the per-turn navigation budgets that the host
// resets and charges.
#include "agent-harness-py/src/harness/session_object.hpp"

namespace agent_harness_py::harness {

namespace {

using agent_harness::session::Session;
using pyffi::Ref;
using pyffi::Result;
using pyffi::Signature;
using pyffi::Slots;
using pyffi::Unexpected;

Result<Ref> start_turn(Session& s) {
  s.start_turn();
  return pyffi::none();
}

const Signature kAccount{"Session", "account_navigation_elapsed", {"milliseconds"}, 1};
Result<Ref> account_navigation_elapsed(PyObject* self, const Slots& slots) {
  auto guard = session_object(self)->access.exclusive();
  if (!guard) return Unexpected(std::move(guard.error()));
  auto ms = pyffi::u64_arg(slots[0], "milliseconds");
  if (!ms) return Unexpected(std::move(ms.error()));
  Session& s = kernel(self);
  s.navigation.elapsed = agent_harness::session::add(s.navigation.elapsed, agent_harness::session::from_millis(*ms));
  return pyffi::none();
}

const PyMethodDef kItems[] = {
    pyffi::noargs_method<exclusive<start_turn>>(
        "start_turn", "start_turn($self)\n--\n\nReset the host's per-turn navigation and elapsed-time budgets."),
    pyffi::method<kAccount, account_navigation_elapsed>(
        "account_navigation_elapsed($self, milliseconds)\n--\n\n"
        "Charge the host's external navigation work to the same elapsed budget."),
};

}  // namespace

std::span<const PyMethodDef> navigation_items() { return kItems; }

}  // namespace agent_harness_py::harness
