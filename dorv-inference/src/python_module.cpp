// The `inference` submodule: the chat records, the two backend classes, the backend registry,
// `duration_millis` and the shared `DorvError` class, added in that order. Import creates no
// thread and no runtime (the runtime comes with the first awaitable call); it registers the
// bridge's atexit hook, so that calls made from atexit handlers registered later complete.
#include <Python.h>

#include "dorv-inference/src/python_module.hpp"
#include "dorv-core/src/python/dorv_error.hpp"
#include "dorv-inference/src/python/backends.hpp"
#include "dorv-inference/src/python/exit_gate.hpp"
#include "dorv-inference/src/python/records.hpp"

namespace dorv_inference::python_module {
namespace {

using pyffi::Ref;
using pyffi::Result;

const pyffi::Signature kDurationMillis{nullptr, "duration_millis", {"ms"}, 1};
Result<Ref> duration_millis(PyObject*, const pyffi::Slots& s) {
  auto ms = pyffi::u64_arg(s[0], "ms");
  if (!ms) return pyffi::Unexpected(std::move(ms.error()));
  return pyffi::u64(*ms);
}

PyMethodDef kDurationMillisDef = pyffi::method<kDurationMillis, duration_millis>(
    "duration_millis(ms)\n--\n\n`Duration` builder exported for tests that want to tweak timeouts.");

}  // namespace

Result<void> install(PyObject* module) {
  if (auto r = python::register_exit_hook(); !r) return r;
  auto sub = pyffi::new_module("inference");
  if (!sub) return pyffi::Unexpected(std::move(sub.error()));
  struct Named {
    const char* name;
    Result<PyObject*> (*type)();
  };
  const Named classes[] = {
      {"Message", &python::message_type},
      {"ChatRequest", &python::chat_request_type},
      {"ChatReply", &python::chat_reply_type},
      {"ModelInfo", &python::model_info_type},
      {"LocalOllamaBackend", &python::ollama_backend_type},
      {"LocalVllmBackend", &python::vllm_backend_type},
      {"BackendRegistry", &python::registry_type},
  };
  for (const Named& c : classes) {
    auto type = c.type();
    if (!type) return pyffi::Unexpected(std::move(type.error()));
    if (auto r = pyffi::add_name(sub->get(), c.name, *type); !r) return r;
  }
  if (auto r = pyffi::add_function(sub->get(), &kDurationMillisDef); !r) return r;
  auto error = dorv_core::python::dorv_error_class();
  if (!error) return pyffi::Unexpected(std::move(error.error()));
  if (auto r = pyffi::add_name(sub->get(), "DorvError", *error); !r) return r;
  return pyffi::add_submodule(module, sub->get());
}

}  // namespace dorv_inference::python_module
