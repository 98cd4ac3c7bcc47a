// The extension module `dorv_agent._dorv_agent`: no functions, no state, one execution step that
// installs the submodules in their fixed order, in the main interpreter only (ImportError in a
// subinterpreter). Import does nothing else. Each installer is declared by the component it
// exposes; it creates its submodule, fills it with the add-name procedure and attaches it, or
// returns the Python exception of the first step that failed.
#include <Python.h>

#include "agent-harness-py/src/python_module.hpp"
#include "dorv-acp-worker/src/python_module.hpp"
#include "dorv-coder/src/python_module.hpp"
#include "dorv-core/src/python_module.hpp"
#include "dorv-data/src/python_module.hpp"
#include "dorv-eval/src/python_module.hpp"
#include "dorv-inference/src/python_module.hpp"
#include "dorv-tools/src/python_module.hpp"
#include "mcp-registry/src/python_module.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_agent {
namespace {

using Installer = pyffi::Result<void> (*)(PyObject* module);

// The fixed installation order; a submodule that is not built yet is a comment.
constexpr Installer kInstallers[] = {
    &agent_harness_py::add_submodules,  // frame, harness
    &dorv_core::python_module::install,
    &dorv_data::python_module::install,
    &dorv_tools::python_module::install,
    &dorv_inference::python_module::install,
    &dorv_coder::python_module::install,
    &dorv_eval::python_module::install,
    &dorv_acp_worker::python_module::install,
    &dorv_mcp::python_module::install,
};

}  // namespace

int module_exec(PyObject* module) noexcept {
  return pyffi::guarded_int([&]() -> pyffi::Result<void> {
    if (!PyModule_Check(module))
      return pyffi::type_error(pyffi::not_instance_message(module, "module"));
    // The native runtime, its exit gate and the objects it shares serve one interpreter.
    if (PyInterpreterState_Get() != PyInterpreterState_Main())
      return pyffi::fail(PyExc_ImportError, "dorv_agent._dorv_agent cannot be imported in a subinterpreter");
    for (Installer install : kInstallers)
      if (auto r = install(module); !r) return r;
    return {};
  });
}

namespace {
PyModuleDef_Slot kSlots[] = {{Py_mod_exec, reinterpret_cast<void*>(&module_exec)}, {0, nullptr}};
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_dorv_agent", "", 0, nullptr, kSlots, nullptr, nullptr, nullptr};
}  // namespace

}  // namespace dorv_agent

PyMODINIT_FUNC PyInit__dorv_agent() { return PyModuleDef_Init(&dorv_agent::kModule); }
