// The Python class `TaskReply`: one reply record per instance, immutable, not subclassable. The
// evaluation harness holds instances of this same class object.
#pragma once

#include <Python.h>

#include "dorv-acp-worker/src/task_reply.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_acp_worker::python_module {

// The class object, created once on first use.
pyffi::Result<PyObject*> task_reply_type();
// A new instance holding `reply`.
pyffi::Result<pyffi::Ref> new_task_reply(TaskReply reply);
// The record of an instance of the class, or nullptr for any other object.
const TaskReply* task_reply_of(PyObject* obj);

}  // namespace dorv_acp_worker::python_module
