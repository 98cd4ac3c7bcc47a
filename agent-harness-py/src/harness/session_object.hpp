// The inside of the `Session` class, shared by the files that declare its items: the object
// layout, the receiver's access, and the item lists of each concern. The class file
// (session_class.cpp) puts the items of all concerns into the class's fixed item order.
#pragma once

#include <optional>
#include <span>

#include "agent-harness/src/session/session.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace agent_harness_py::harness {

struct SessionObject {
  PyObject_HEAD
  std::optional<agent_harness::session::Session> session;
  pyffi::AccessFlag access;
};

inline SessionObject* session_object(PyObject* self) { return reinterpret_cast<SessionObject*>(self); }
inline agent_harness::session::Session& kernel(PyObject* self) { return *session_object(self)->session; }

// A harness error as the ValueError carrying its display text.
inline pyffi::Unexpected raise(const agent_harness::HarnessError& e) { return pyffi::value_error(e.display()); }

// Bodies of methods without parameters, run under shared or exclusive access to the receiver.
template <pyffi::Result<pyffi::Ref> (*Body)(agent_harness::session::Session&)>
pyffi::Result<pyffi::Ref> shared(PyObject* self) {
  auto guard = session_object(self)->access.shared();
  if (!guard) return pyffi::Unexpected(std::move(guard.error()));
  return Body(kernel(self));
}
template <pyffi::Result<pyffi::Ref> (*Body)(agent_harness::session::Session&)>
pyffi::Result<pyffi::Ref> exclusive(PyObject* self) {
  auto guard = session_object(self)->access.exclusive();
  if (!guard) return pyffi::Unexpected(std::move(guard.error()));
  return Body(kernel(self));
}

// Bodies of methods with parameters (converted by the body), run under shared or exclusive access.
template <pyffi::Result<pyffi::Ref> (*Body)(agent_harness::session::Session&, const pyffi::Slots&)>
pyffi::Result<pyffi::Ref> exclusive_with(PyObject* self, const pyffi::Slots& slots) {
  auto guard = session_object(self)->access.exclusive();
  if (!guard) return pyffi::Unexpected(std::move(guard.error()));
  return Body(kernel(self), slots);
}
template <pyffi::Result<pyffi::Ref> (*Body)(agent_harness::session::Session&, const pyffi::Slots&)>
pyffi::Result<pyffi::Ref> shared_with(PyObject* self, const pyffi::Slots& slots) {
  auto guard = session_object(self)->access.shared();
  if (!guard) return pyffi::Unexpected(std::move(guard.error()));
  return Body(kernel(self), slots);
}

// An identifier text parsed with the structured-record profile.
pyffi::Result<content_codec::Cid> cid_arg(std::string_view text);

// The items of each concern, in any order (the class orders them).
std::span<const PyMethodDef> construction_items();   // session_construction.cpp
std::span<const PyMethodDef> recording_items();      // session_recording.cpp
std::span<const PyMethodDef> tool_batch_items();     // session_tool_batches.cpp
std::span<const PyMethodDef> navigation_items();     // session_navigation.cpp

// The constructor, `Session(config_json="{}", directory=None)` (session_construction.cpp).
PyObject* session_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// A new instance of `type` holding `session`.
pyffi::Result<pyffi::Ref> make_session(PyTypeObject* type, agent_harness::session::Session session);

}  // namespace agent_harness_py::harness
