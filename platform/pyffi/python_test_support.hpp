// Helpers shared by the binding-layer tests: Python text run in globals that hold the builtins
// and the module under test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/pyffi/pyffi.hpp"

namespace pyffi::testing {

// A test suite whose tests run Python text. `Suite` is the fixture deriving from this (each
// fixture keeps globals of its own); its SetUpTestSuite makes the module and calls bind.
template <class Suite>
class PythonTest : public ::testing::Test {
 protected:
  // Fresh globals holding the builtins and `module` as `name`.
  static void bind(const char* name, PyObject* module) {
    globals_ = Ref::steal(PyDict_New());
    PyDict_SetItemString(globals_.get(), "__builtins__", PyEval_GetBuiltins());
    PyDict_SetItemString(globals_.get(), name, module);
  }
  static void TearDownTestSuite() { globals_ = Ref(); }

  // Runs `code` (statements): "" when they run, else "ExceptionType: message".
  static std::string run(const char* code) {
    Ref r = Ref::steal(PyRun_String(code, Py_file_input, globals_.get(), globals_.get()));
    if (r) return "";
    Error e = Error::fetch();
    Ref text = Ref::steal(PyObject_Str(e.exc.get()));
    return std::string(Py_TYPE(e.exc.get())->tp_name) + ": " + PyUnicode_AsUTF8(text.get());
  }
  // The repr of the expression's value; "<error>" (the exception printed) when it fails.
  static std::string eval(const char* expr) {
    Ref r = Ref::steal(PyRun_String(expr, Py_eval_input, globals_.get(), globals_.get()));
    if (!r) {
      PyErr_Print();
      return "<error>";
    }
    Ref s = Ref::steal(PyObject_Repr(r.get()));
    return PyUnicode_AsUTF8(s.get());
  }

 private:
  inline static Ref globals_;
};

}  // namespace pyffi::testing
