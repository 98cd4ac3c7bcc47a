// The `Session` class of the `harness` submodule: the Python face of one durable run. Each
// instance owns one session kernel state (dropped, with its writer lock, when the object is
// freed) and an access flag that refuses overlapping calls at once.
#pragma once

#include "agent-harness/src/session/session.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace agent_harness_py::harness {

// The class object, created on first use.
pyffi::LazyType& session_type();

// A new `Session` object holding `session`.
pyffi::Result<pyffi::Ref> wrap_session(agent_harness::session::Session session);

}  // namespace agent_harness_py::harness
