// Hooks for the label migration, the configuration lock and the durable replacement.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/config_lock.hpp"
#include "dorv-core/src/config/config_replace.hpp"
#include "dorv-core/src/config/label_migration.hpp"
#include "dorv-core/src/config/tenacity_rewrite.hpp"
#include "testhooks/hooks.hpp"

namespace {

namespace config = dorv_core::config;

PyObject* str(const std::string& s) { return PyUnicode_FromStringAndSize(s.data(), Py_ssize_t(s.size())); }

// config_migrate(path: str, may_rewrite: bool) -> (text or None, error or None, [(level, text)])
PyObject* config_migrate(PyObject*, PyObject* args) {
  const char* path = nullptr;
  int may_rewrite = 0;
  if (!PyArg_ParseTuple(args, "sp", &path, &may_rewrite)) return nullptr;
  std::vector<config::ConfigWarning> notices;
  // A file that may be rewritten is judged against its own directory as written.
  std::optional<std::string> dir;
  if (may_rewrite) dir = config::path_parent(path).empty() ? std::string(".") : config::path_parent(path);
  auto text = config::migrate_config_text(path, dir, [&](config::ConfigWarning w) { notices.push_back(std::move(w)); });
  PyObject* list = PyList_New(0);
  for (const auto& n : notices) {
    PyObject* item = Py_BuildValue("(iN)", int(n.level), str(n.text));
    PyList_Append(list, item);
    Py_DECREF(item);
  }
  if (text) return Py_BuildValue("(NON)", str(*text), Py_None, list);
  return Py_BuildValue("(ONN)", Py_None, str(text.error().text()), list);
}

// config_rewrite_tenacity(text: str) -> None or (text, [notes])
PyObject* config_rewrite_tenacity(PyObject*, PyObject* args) {
  const char* text = nullptr;
  Py_ssize_t size = 0;
  if (!PyArg_ParseTuple(args, "s#", &text, &size)) return nullptr;
  auto out = config::rewrite_tenacity_table(std::string_view(text, std::size_t(size)));
  if (!out) Py_RETURN_NONE;
  PyObject* notes = PyList_New(0);
  for (const auto& n : out->notes) {
    PyObject* s = str(n);
    PyList_Append(notes, s);
    Py_DECREF(s);
  }
  return Py_BuildValue("(NN)", str(out->text), notes);
}

std::optional<config::ConfigLock>& held_lock() {
  static std::optional<config::ConfigLock> lock;
  return lock;
}

// config_lock_acquire(lock_path: str) -> None (the lock is kept) or the error text
PyObject* config_lock_acquire(PyObject*, PyObject* args) {
  const char* path = nullptr;
  if (!PyArg_ParseTuple(args, "s", &path)) return nullptr;
  auto lock = config::acquire_config_lock(os::real_file_system(), path);
  if (!lock) return str(lock.error().chain());
  held_lock().emplace(std::move(*lock));
  Py_RETURN_NONE;
}

PyObject* config_lock_release(PyObject*, PyObject*) {
  held_lock().reset();
  Py_RETURN_NONE;
}

// config_lock_path(path: str) -> the lock path of the canonical configuration path, or the error
PyObject* config_lock_path(PyObject*, PyObject* args) {
  const char* path = nullptr;
  if (!PyArg_ParseTuple(args, "s", &path)) return nullptr;
  auto c = config::canonical_config_path(os::real_file_system(), path);
  if (!c) return str(c.error().chain());
  return str(config::config_lock_path(*c));
}

// config_durable_replace(path: str, data: bytes) -> None or the error text
PyObject* config_durable_replace(PyObject*, PyObject* args) {
  const char* path = nullptr;
  const char* data = nullptr;
  Py_ssize_t size = 0;
  if (!PyArg_ParseTuple(args, "sy#", &path, &data, &size)) return nullptr;
  auto r = config::durable_replace(os::real_file_system(), path, std::string_view(data, std::size_t(size)));
  if (!r) return str(r.error().chain());
  Py_RETURN_NONE;
}

// config_inside_dir(path: str, dir: str) -> bool
PyObject* config_inside_dir(PyObject*, PyObject* args) {
  const char* path = nullptr;
  const char* dir = nullptr;
  if (!PyArg_ParseTuple(args, "ss", &path, &dir)) return nullptr;
  return PyBool_FromLong(config::lies_inside_config_dir(path, dir));
}

DORV_TESTHOOK("config_migrate", METH_VARARGS, config_migrate);
DORV_TESTHOOK("config_rewrite_tenacity", METH_VARARGS, config_rewrite_tenacity);
DORV_TESTHOOK("config_lock_acquire", METH_VARARGS, config_lock_acquire);
DORV_TESTHOOK("config_lock_release", METH_NOARGS, config_lock_release);
DORV_TESTHOOK("config_lock_path", METH_VARARGS, config_lock_path);
DORV_TESTHOOK("config_durable_replace", METH_VARARGS, config_durable_replace);
DORV_TESTHOOK("config_inside_dir", METH_VARARGS, config_inside_dir);

}  // namespace
