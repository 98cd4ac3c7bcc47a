// Installers of the submodules, each defined beside the component it exposes. An installer creates
// its submodule, fills it with the add-name procedure and attaches it to the extension module;
// it returns the Python exception of the first step that failed.
#pragma once

#include <Python.h>

#include "platform/pyffi/pyffi.hpp"

namespace agent_harness_py {
pyffi::Result<void> add_submodules(PyObject* module);  // frame, harness
}
namespace dorv_core::python_module {
pyffi::Result<void> install(PyObject* module);
}
namespace dorv_data::python_module {
pyffi::Result<void> install(PyObject* module);
}
namespace dorv_tools::python_module {
pyffi::Result<void> install(PyObject* module);
}
namespace dorv_inference::python_module {
pyffi::Result<void> install(PyObject* module);
}
namespace dorv_coder::python_module {
pyffi::Result<void> install(PyObject* module);
}
namespace dorv_eval::python_module {
pyffi::Result<void> install(PyObject* module);
}
namespace dorv_acp_worker::python_module {
pyffi::Result<void> install(PyObject* module);
}
namespace dorv_mcp::python_module {
pyffi::Result<void> install(PyObject* module);
}
