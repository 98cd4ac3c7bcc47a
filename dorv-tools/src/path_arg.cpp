/*
 * Turns a Python path argument into a std::string. An object other than str or bytes that has
 * __fspath__ goes through os.fspath first, and anything that is not then a str fails with
 * TypeError naming the argument.
 */
#include "dorv-tools/src/path_arg.hpp"

namespace dorv_tools::python_module {

pyffi::Result<std::string> path_arg(PyObject* obj, const char* name) {
  pyffi::Ref text = pyffi::Ref::borrow(obj);
  if (!PyUnicode_Check(obj) && !PyBytes_Check(obj) && PyObject_HasAttrString(obj, "__fspath__")) {
    text = pyffi::Ref::steal(PyOS_FSPath(obj));
    // A failing __fspath__ keeps Python's raised error, tagged with the argument name.
    if (!text) return pyffi::Unexpected(pyffi::with_arg_name(name, pyffi::Error::fetch()));
  }
  if (!PyUnicode_Check(text.get()))
    return pyffi::Unexpected(pyffi::with_arg_name(
        name, pyffi::make_error(PyExc_TypeError, pyffi::not_instance_message(text.get(), "str"))));
  auto view = pyffi::str_arg(text.get(), name);
  if (!view) return pyffi::Unexpected(std::move(view.error()));
  return std::string(*view);
}

}  // namespace dorv_tools::python_module
