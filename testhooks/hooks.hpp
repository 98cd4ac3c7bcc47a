// Registration of test hooks: each hooks_*.cpp file registers its functions at static
// initialisation with DORV_TESTHOOK(name, flags, function).
#pragma once

#include <Python.h>

#include <vector>

namespace testhooks {
std::vector<PyMethodDef>& registry();
struct Register {
  Register(const char* name, PyCFunction f, int flags) { registry().push_back({name, f, flags, nullptr}); }
};
}  // namespace testhooks

#define DORV_TESTHOOK_CAT2(a, b) a##b
#define DORV_TESTHOOK_CAT(a, b) DORV_TESTHOOK_CAT2(a, b)
#define DORV_TESTHOOK(name, flags, fn) \
  static ::testhooks::Register DORV_TESTHOOK_CAT(hook_, __LINE__)(name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)), flags)
