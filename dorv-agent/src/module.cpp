// The extension module `dorv_agent._dorv_agent`: no functions, no state, one execution step that
// installs the submodules in their fixed order. Import does nothing else.
#include <Python.h>

#include "dorv-agent/src/installers.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_agent {
namespace {

using Installer = pyffi::Result<void> (*)(PyObject* module);

// The fixed installation order; a submodule that is not built yet has no entry.
constexpr Installer kInstallers[] = {
#include "dorv-agent/src/installer_table.inc"
};

}  // namespace

int module_exec(PyObject* module) noexcept {
  return pyffi::guarded_int([&]() -> pyffi::Result<void> {
    if (!PyModule_Check(module))
      return pyffi::type_error(pyffi::not_instance_message(module, "module"));
    for (Installer install : kInstallers) {
      if (install == nullptr) continue;
      if (auto r = install(module); !r) return r;
    }
    return {};
  });
}

namespace {
PyModuleDef_Slot kSlots[] = {{Py_mod_exec, reinterpret_cast<void*>(&module_exec)}, {0, nullptr}};
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_dorv_agent", "", 0, nullptr, kSlots, nullptr, nullptr, nullptr};
}  // namespace

}  // namespace dorv_agent

PyMODINIT_FUNC PyInit__dorv_agent() { return PyModuleDef_Init(&dorv_agent::kModule); }
