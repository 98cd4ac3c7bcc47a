// The nine stateless functions of the `frame` submodule, as static method definitions in their
// installation order.
#pragma once

#include <Python.h>

#include <span>
#include <string>

#include "agent-frame/src/event/records.hpp"

namespace agent_harness_py::frame {

std::span<PyMethodDef> function_defs();

// The unit form written by `elide` and `unit_from_canonical`.
std::string unit_to_json(const agent_frame::event::RawUnit& unit);

}  // namespace agent_harness_py::frame
