// The Python class acp_worker.TaskReply: one reply record per instance, immutable, not
// subclassable. The evaluation harness holds instances of this same class object.
#pragma once

#include "dorv-acp-worker/src/task_reply.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_acp_worker::python_module {

// The class, its class object created on first use.
pyffi::Class<TaskReply>& task_reply_class();
// The record of an instance of the class, or nullptr for any other object.
const TaskReply* task_reply_of(PyObject* obj);

}  // namespace dorv_acp_worker::python_module
