// The `acp_worker` submodule. Every call runs on the calling thread; capture_diff waits for git
// without the interpreter lock, and a KeyboardInterrupt ends git and is raised.
#include "dorv-acp-worker/src/python_module.hpp"
#include "dorv-agent/src/installers.hpp"

#include "dorv-acp-worker/src/diff/capture_diff.hpp"
#include "dorv-acp-worker/src/empty_diff.hpp"
#include "dorv-acp-worker/src/py_task_reply.hpp"
#include "platform/pyffi/child_wait.hpp"

namespace dorv_acp_worker::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Slots;
using pyffi::Unexpected;

const pyffi::Signature kIsEmptyDiff{nullptr, "is_empty_diff", {"diff"}, 1};
Result<Ref> is_empty_diff_body(PyObject*, const Slots& s) {
  auto diff = pyffi::str_arg(s[0], "diff");
  if (!diff) return Unexpected(std::move(diff.error()));
  return pyffi::boolean(is_empty_diff(*diff));
}

const pyffi::Signature kCaptureDiff{nullptr, "capture_diff", {"workspace"}, 1};
Result<Ref> capture_diff_body(PyObject*, const Slots& s) {
  auto workspace = pyffi::path_arg(s[0], "workspace");
  if (!workspace) return Unexpected(std::move(workspace.error()));
  DiffCapture c = capture_diff(*workspace, pyffi::python_waiter());
  if (c.interrupted) return pyffi::fetch();
  return pyffi::str(c.diff);
}

PyMethodDef kFunctions[] = {
    pyffi::method<kIsEmptyDiff, is_empty_diff_body>(
        "is_empty_diff(diff)\n--\n\nTrue if `diff` is empty per the worker's definition."),
    pyffi::method<kCaptureDiff, capture_diff_body>(
        "capture_diff(workspace)\n--\n\nCapture `git diff --no-color` at `workspace`. Mirrors what the ACP\n"
        "worker does post-turn."),
};

}  // namespace

Result<void> install(PyObject* module) {
  auto sub = pyffi::new_module("acp_worker");
  if (!sub) return Unexpected(std::move(sub.error()));
  auto session = session_type();
  if (!session) return Unexpected(std::move(session.error()));
  if (auto r = pyffi::add_name(sub->get(), "Session", *session); !r) return r;
  auto reply = task_reply_type();
  if (!reply) return Unexpected(std::move(reply.error()));
  if (auto r = pyffi::add_name(sub->get(), "TaskReply", *reply); !r) return r;
  for (PyMethodDef& def : kFunctions)
    if (auto r = pyffi::add_function(sub->get(), &def); !r) return r;
  return pyffi::add_submodule(module, sub->get());
}

}  // namespace dorv_acp_worker::python_module
