/*
 * Writes each configuration notice as "text\n" to sys.stderr and swallows every Python error along
 * the way, so no notice can fail a load.
 */
#include "dorv-core/src/python/config_notices.hpp"

#include <Python.h>

#include "platform/pyffi/pyffi.hpp"

namespace dorv_core::python {

void write_config_notices(const std::vector<config::ConfigWarning>& notices) {
  // With no notices, sys is not even imported.
  if (notices.empty()) return;
  pyffi::Ref sys = pyffi::Ref::steal(PyImport_ImportModule("sys"));
  pyffi::Ref stderr_obj = sys ? pyffi::Ref::steal(PyObject_GetAttrString(sys.get(), "stderr")) : pyffi::Ref();
  if (!stderr_obj) {
    PyErr_Clear();
    return;
  }
  for (const config::ConfigWarning& notice : notices) {
    const std::string line = notice.text + "\n";
    // "replace" turns invalid UTF-8 in a notice into U+FFFD instead of failing the decode.
    pyffi::Ref text = pyffi::Ref::steal(PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "replace"));
    pyffi::Ref result = text ? pyffi::Ref::steal(PyObject_CallMethod(stderr_obj.get(), "write", "O", text.get()))
                             : pyffi::Ref();
    // A failed decode or write only loses this notice; the error is cleared and the next notice is
    // still written.
    if (!result) PyErr_Clear();
  }
}

}  // namespace dorv_core::python
