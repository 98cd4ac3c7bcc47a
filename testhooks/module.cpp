/*
 * Creates the _dorv_testhooks module at import from the method table that hook files fill through
 * registry(), closing it with the sentinel entry.
 */
#include "testhooks/hooks.hpp"

namespace testhooks {
std::vector<PyMethodDef>& registry() {
  static std::vector<PyMethodDef> defs;
  return defs;
}
}  // namespace testhooks

static PyModuleDef kHooks = {PyModuleDef_HEAD_INIT, "_dorv_testhooks", "", -1, nullptr};

PyMODINIT_FUNC PyInit__dorv_testhooks() {
  auto& defs = testhooks::registry();
  defs.push_back({nullptr, nullptr, 0, nullptr});
  kHooks.m_methods = defs.data();
  return PyModule_Create(&kHooks);
}
