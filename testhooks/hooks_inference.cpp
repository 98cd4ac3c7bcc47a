// Test hooks for the inference clients. The extension module keeps its own copy of the library's
// state, so these reach it through the loaded module's exported entry point.
#include <dlfcn.h>

#include "testhooks/hooks.hpp"

namespace {

// inference_set_idle_window_ms(ms): the idle window of backends built from now on (0: the default
// 120 s) in the imported dorv_agent._dorv_agent.
PyObject* inference_set_idle_window_ms(PyObject*, PyObject* arg) {
  long long ms = PyLong_AsLongLong(arg);
  if (ms == -1 && PyErr_Occurred()) return nullptr;
  PyObject* mod = PyImport_ImportModule("dorv_agent._dorv_agent");
  if (mod == nullptr) return nullptr;
  PyObject* file = PyObject_GetAttrString(mod, "__file__");
  Py_DECREF(mod);
  if (file == nullptr) return nullptr;
  const char* path = PyUnicode_AsUTF8(file);
  void* handle = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_NOLOAD) : nullptr;
  Py_DECREF(file);
  if (handle == nullptr) return PyErr_Format(PyExc_RuntimeError, "module not loaded: %s", dlerror());
  auto set = reinterpret_cast<void (*)(long long)>(dlsym(handle, "dorv_inference_set_idle_window_ms"));
  if (set == nullptr) {
    dlclose(handle);
    return PyErr_Format(PyExc_RuntimeError, "no idle-window entry point");
  }
  set(ms);
  dlclose(handle);
  Py_RETURN_NONE;
}

DORV_TESTHOOK("inference_set_idle_window_ms", METH_O, inference_set_idle_window_ms);

}  // namespace
