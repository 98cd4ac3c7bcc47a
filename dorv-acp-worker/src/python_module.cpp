// The `acp_worker` submodule. Every call runs on the calling thread; capture_diff waits for git
// without the interpreter lock, and a KeyboardInterrupt ends git and is raised.
#include "dorv-acp-worker/src/python_module.hpp"

#include <filesystem>

#include "dorv-acp-worker/src/diff/capture_diff.hpp"
#include "dorv-acp-worker/src/empty_diff.hpp"
#include "dorv-acp-worker/src/session_class.hpp"
#include "dorv-acp-worker/src/task_reply_class.hpp"
#include "platform/pyffi/child_wait.hpp"

namespace dorv_acp_worker::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;

// Exposes the same test that the TaskReply constructor uses to set empty_diff.
Result<Ref> is_empty_diff_body(std::string_view diff) { return pyffi::boolean(is_empty_diff(diff)); }

// python_waiter lets a pending Python signal stop the wait, after which git has already been
// ended; fetch then returns the raised exception in place of any text.
Result<Ref> capture_diff_body(const std::filesystem::path& workspace) {
  DiffCapture c = capture_diff(workspace.native(), pyffi::python_waiter());
  if (c.interrupted) return pyffi::fetch();
  return pyffi::str(c.diff);
}

// install walks this array with a range loop, so no sentinel entry is needed.
PyMethodDef kFunctions[] = {
    pyffi::function<"is_empty_diff(diff)", is_empty_diff_body>("True if `diff` is empty per the worker's definition."),
    pyffi::function<"capture_diff(workspace)", capture_diff_body>(
        "Capture `git diff --no-color` at `workspace`. Mirrors what the ACP\n"
        "worker does post-turn."),
};

}  // namespace

// Stops at the first failure and returns it; the classes are added before the functions, and the
// submodule is attached to module only once it is complete.
Result<void> install(PyObject* module) {
  auto sub = pyffi::new_module("acp_worker");
  if (!sub) return Unexpected(std::move(sub.error()));
  if (auto r = pyffi::add_class(sub->get(), "Session", session_class()); !r) return r;
  if (auto r = pyffi::add_class(sub->get(), "TaskReply", task_reply_class()); !r) return r;
  for (PyMethodDef& def : kFunctions)
    if (auto r = pyffi::add_function(sub->get(), &def); !r) return r;
  return pyffi::add_submodule(module, sub->get());
}

}  // namespace dorv_acp_worker::python_module
