// Path arguments of the tools functions: a str, or an object whose os.fspath gives a str.
// bytes, and path objects that give bytes, are refused with TypeError.
#pragma once

#include <Python.h>

#include <string>

#include "platform/pyffi/pyffi.hpp"

namespace dorv_tools::python_module {

pyffi::Result<std::string> path_arg(PyObject* obj, const char* name);

}  // namespace dorv_tools::python_module
