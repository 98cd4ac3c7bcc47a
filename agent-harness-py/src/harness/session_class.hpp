// The `Session` class of the `harness` submodule: the Python face of one durable run. Each
// instance owns one session kernel state (dropped, with its writer lock, when the object is
// freed) and the access state that refuses overlapping calls at once.
//
// Its items are declared by concern, each in its own file, and returned here as lists; the class
// puts them in its fixed item order (session_class.cpp). Adding an item is one declaration in
// the list of its concern:
//   pyffi::method<"Session", "record_reply($self, request, bytes)", record_reply>("Docstring.")
#pragma once

#include <vector>

#include "agent-harness/src/session/session.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace agent_harness_py::harness {

using agent_harness::session::Session;

// The class, its class object created on first use.
pyffi::Class<Session>& session_class();

// The items of each concern, in any order.
std::vector<PyMethodDef> construction_items();  // session_construction.cpp: restore and the accessors
std::vector<PyMethodDef> recording_items();     // session_recording.cpp
std::vector<PyMethodDef> tool_batch_items();    // session_tool_batches.cpp
std::vector<PyMethodDef> navigation_items();    // session_navigation.cpp: projection and navigation

// The constructor, `Session(config_json="{}", directory=None)` (session_construction.cpp).
pyffi::Constructor session_constructor();

// An identifier text parsed with the structured-record profile (session_construction.cpp).
pyffi::Result<content_codec::Cid> cid_arg(std::string_view text);

// A harness error as the ValueError carrying its display text.
inline pyffi::Unexpected raise(const agent_harness::HarnessError& e) { return pyffi::value_error(e.display()); }

// None, or the ValueError of a failed harness call (session_construction.cpp).
pyffi::Result<pyffi::Ref> none_or_raise(const agent_harness::HarnessResult<void>& r);

// A message list as the text of its compact JSON array, or the ValueError of a failed harness
// call (session_construction.cpp).
pyffi::Result<pyffi::Ref> message_list(const agent_harness::HarnessResult<std::vector<json::Value>>& messages);

}  // namespace agent_harness_py::harness
