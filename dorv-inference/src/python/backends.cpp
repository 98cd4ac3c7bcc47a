/*
 * Exposes two Python classes whose instances are a BackendBox, a Python object header followed by
 * a local::Backend record. Construction validates string arguments, builds the record through the
 * local factory functions, and places it into memory from tp_alloc. complete, list_models and
 * discover copy the record and read proxy settings (and OLLAMA_HOST for discover) at call time,
 * then start an awaitable that runs the local coroutine on a runtime::Task. Each result is
 * converted to a Python object, and a failed result becomes a RuntimeError prefixed with the
 * method name. The types are built from their specs through LazyType handles.
 */
#include "dorv-inference/src/python/backends.hpp"

#include <cstdlib>
#include <new>

#include "dorv-inference/src/local/completion.hpp"
#include "dorv-inference/src/python/bridge.hpp"
#include "dorv-inference/src/python/object_box.hpp"
#include "dorv-inference/src/python/records.hpp"
#include "dorv-inference/src/python/tier_check.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_inference::python {
namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Slots;
using pyffi::Unexpected;

// tp_alloc returns memory without running C++ constructors, so record is built with placement new
// in wrap.
struct BackendBox {
  PyObject_HEAD
  local::Backend record;
};

// self must be a BackendBox made by wrap, because record is dereferenced to reach the
// BackendRecord.
const local::BackendRecord& record_of(PyObject* self) { return *reinterpret_cast<BackendBox*>(self)->record; }

Result<Ref> wrap(PyObject* type_obj, local::Backend record) {
  auto* type = reinterpret_cast<PyTypeObject*>(type_obj);
  // If allocation fails, the pending Python exception is fetched and returned.
  Ref obj = Ref::steal(type->tp_alloc(type, 0));
  if (!obj) return pyffi::fetch();
  new (&reinterpret_cast<BackendBox*>(obj.get())->record) local::Backend(std::move(record));
  return obj;
}

// The awaitable convention's failure: RuntimeError "{prefix}: {error text}".
template <class T, class Convert>
auto or_runtime_error(const char* prefix, Convert convert) {
  // prefix is kept as a raw pointer, and every caller passes a string literal. A failure reads
  // e.g. "complete: {error text}".
  return [prefix, convert](std::expected<T, local::InferenceError> r) -> Result<Ref> {
    if (!r) return pyffi::runtime_error(std::string(prefix) + ": " + r.error().text());
    return convert(std::move(*r));
  };
}

// OLLAMA_HOST as read now: absent when unset or not UTF-8.
std::optional<std::string> ollama_host() {
  // The variable is read on every call, so changes to the environment between calls take effect.
  const char* v = std::getenv("OLLAMA_HOST");
  if (v == nullptr || !text::is_utf8(v)) return std::nullopt;
  return std::string(v);
}

// ---------------------------------------------------------------- shared members

Result<Ref> endpoint(PyObject* self) { return pyffi::str(record_of(self).endpoint); }
Result<Ref> name(PyObject* self) { return pyffi::str(record_of(self).name()); }
Result<Ref> model_id(PyObject* self) { return pyffi::str(record_of(self).model); }

const pyffi::Signature kOllamaSupportsTier{"LocalOllamaBackend", "supports_tier", {"tier"}, 1};
const pyffi::Signature kVllmSupportsTier{"LocalVllmBackend", "supports_tier", {"tier"}, 1};
// The argument is only validated: any tier that expect_tier accepts gives True, and anything else
// returns its error.
Result<Ref> supports_tier(PyObject*, const Slots& s) {
  if (auto r = expect_tier(s[0], "tier"); !r) return Unexpected(std::move(r.error()));
  return pyffi::boolean(true);
}

const pyffi::Signature kOllamaComplete{"LocalOllamaBackend", "complete", {"request"}, 1};
const pyffi::Signature kVllmComplete{"LocalVllmBackend", "complete", {"request"}, 1};
Result<Ref> complete(PyObject* self, const Slots& s) {
  TRY_ASSIGN(request, copy_request(s[0], "request"));
  // The coroutine gets its own copy of the record handle, so it does not depend on the Python
  // object staying alive.
  local::Backend backend = reinterpret_cast<BackendBox*>(self)->record;
  // Proxy settings are read when complete is called, not when the backend was created.
  http::ProxySettings proxy = http::proxies_from_environment();
  using Out = std::expected<local::ChatReply, local::InferenceError>;
  return start_awaitable<Out>(
      [backend, request = std::move(*request), proxy](runtime::Task& task) mutable {
        return local::complete(task, std::move(backend), std::move(request), std::move(proxy));
      },
      or_runtime_error<local::ChatReply>("complete", [](local::ChatReply r) { return new_chat_reply(std::move(r)); }));
}

// ---------------------------------------------------------------- LocalVllmBackend

extern pyffi::LazyType g_vllm;

const pyffi::Signature kVllmNew{"LocalVllmBackend", "__new__", {"endpoint", "model", "api_key"}, 2};
Result<Ref> vllm_new(PyTypeObject* type, const Slots& s) {
  TRY_ASSIGN(ep, pyffi::str_arg(s[0], "endpoint"));
  TRY_ASSIGN(model, pyffi::str_arg(s[1], "model"));
  std::optional<std::string> key;
  // A missing or None api_key leaves the key unset; any other value must be a str.
  if (s[2] != nullptr && s[2] != Py_None) {
    TRY_ASSIGN(k, pyffi::str_arg(s[2], "api_key"));
    key = std::string(*k);
  }
  return wrap(reinterpret_cast<PyObject*>(type),
              local::make_vllm_backend(std::string(*ep), std::string(*model), std::move(key)));
}

Result<Ref> list_models(PyObject* self) {
  local::Backend backend = reinterpret_cast<BackendBox*>(self)->record;
  http::ProxySettings proxy = http::proxies_from_environment();
  using Out = std::expected<std::vector<local::ModelInfo>, local::InferenceError>;
  return start_awaitable<Out>(
      [backend, proxy](runtime::Task& task) mutable { return local::list_models(task, std::move(backend), std::move(proxy)); },
      or_runtime_error<std::vector<local::ModelInfo>>("list_models", [](std::vector<local::ModelInfo> models) -> Result<Ref> {
        // The list is sized up front, and PyList_SET_ITEM takes over each item's reference, hence
        // release(). If a conversion fails midway, the partly filled list is dropped with its
        // unfilled slots still null.
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(models.size())));
        if (!list) return pyffi::fetch();
        for (std::size_t i = 0; i < models.size(); ++i) {
          TRY_ASSIGN(info, new_model_info(std::move(models[i])));
          PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), info->release());
        }
        return list;
      }));
}

// The table ends with a zeroed entry, as CPython expects.
PyMethodDef kVllmMethods[] = {
    pyffi::noargs_method<endpoint>("endpoint", "endpoint($self)\n--\n\n"),
    pyffi::method<kVllmComplete, complete>("complete($self, request)\n--\n\n"),
    pyffi::noargs_method<list_models>("list_models",
                                      "list_models($self)\n--\n\n`GET /v1/models`. Returns an awaitable yielding "
                                      "`list[ModelInfo]`."),
    pyffi::method<kVllmSupportsTier, supports_tier>("supports_tier($self, tier)\n--\n\n"),
    pyffi::noargs_method<name>("name", "name($self)\n--\n\n"),
    pyffi::noargs_method<model_id>("model_id", "model_id($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};
PyType_Slot kVllmSlots[] = {
    {Py_tp_doc, const_cast<char*>("LocalVllmBackend(endpoint, model, api_key=None)\n--\n\nvLLM (OpenAI-compatible) HTTP backend.")},
    {Py_tp_new, reinterpret_cast<void*>(&pyffi::constructor<kVllmNew, vllm_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<BackendBox>)},
    {Py_tp_methods, kVllmMethods},
    {0, nullptr},
};
// The basic size is BackendBox, so each instance has room for the record after the header.
PyType_Spec kVllmSpec = {"dorv_agent._dorv_agent.inference.LocalVllmBackend", sizeof(BackendBox), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kVllmSlots};
pyffi::LazyType g_vllm(&kVllmSpec);

// ---------------------------------------------------------------- LocalOllamaBackend

extern pyffi::LazyType g_ollama;

const pyffi::Signature kOllamaNew{"LocalOllamaBackend", "__new__", {"endpoint", "model"}, 2};
Result<Ref> ollama_new(PyTypeObject* type, const Slots& s) {
  TRY_ASSIGN(ep, pyffi::str_arg(s[0], "endpoint"));
  TRY_ASSIGN(model, pyffi::str_arg(s[1], "model"));
  return wrap(reinterpret_cast<PyObject*>(type), local::make_ollama_backend(std::string(*ep), std::string(*model)));
}

Result<Ref> default_endpoints(PyObject*) { return pyffi::str_list(local::default_endpoints()); }

// Strict is fixed at compile time, so one body serves both class methods. They differ only in the
// local function called and the error prefix.
template <bool Strict>
Result<Ref> discover(PyObject*, const Slots& s) {
  TRY_ASSIGN(model, pyffi::str_arg(s[0], "model"));
  // OLLAMA_HOST and the proxies are captured when the Python call is made, before anything is
  // awaited.
  std::optional<std::string> host = ollama_host();
  http::ProxySettings proxy = http::proxies_from_environment();
  using Out = std::expected<local::Backend, local::InferenceError>;
  return start_awaitable<Out>(
      [model = std::string(*model), host = std::move(host), proxy](runtime::Task& task) mutable {
        return Strict ? local::discover_strict(task, std::move(model), std::move(host), std::move(proxy))
                      : local::discover(task, std::move(model), std::move(host), std::move(proxy));
      },
      or_runtime_error<local::Backend>(Strict ? "discover_strict" : "discover",
                                       [](local::Backend b) { return new_ollama_backend(std::move(b)); }));
}
const pyffi::Signature kDiscover{"LocalOllamaBackend", "discover", {"model"}, 1};
const pyffi::Signature kDiscoverStrict{"LocalOllamaBackend", "discover_strict", {"model"}, 1};

PyMethodDef kOllamaMethods[] = {
    pyffi::noargs_method<endpoint>("endpoint", "endpoint($self)\n--\n\nEndpoint URL the backend is bound to."),
    {"default_endpoints", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&pyffi::noargs<default_endpoints>)),
     METH_NOARGS | METH_CLASS,
     "default_endpoints($cls)\n--\n\nBuilt-in fallback endpoint list (in-cluster proxy + private\nnames + localhost). "
     "Use this as the candidate list for\n`discover_with_candidates`."},
    pyffi::method<kDiscover, discover<false>>(
        "discover($cls, model)\n--\n\nProbe endpoints (env first, then defaults) and return a\nbackend bound to the "
        "first reachable one. Awaitable.",
        METH_CLASS),
    pyffi::method<kDiscoverStrict, discover<true>>(
        "discover_strict($cls, model)\n--\n\nStrict probe: every candidate (including any env override)\nmust respond "
        "to `/api/tags` for selection. Awaitable.",
        METH_CLASS),
    pyffi::method<kOllamaComplete, complete>(
        "complete($self, request)\n--\n\nIssue one chat completion. Returns an awaitable yielding a\n`ChatReply`. "
        "Retries 5xx/connection errors transparently."),
    pyffi::method<kOllamaSupportsTier, supports_tier>("supports_tier($self, tier)\n--\n\n"),
    pyffi::noargs_method<name>("name", "name($self)\n--\n\n"),
    pyffi::noargs_method<model_id>("model_id", "model_id($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};
PyType_Slot kOllamaSlots[] = {
    {Py_tp_doc, const_cast<char*>("LocalOllamaBackend(endpoint, model)\n--\n\nOllama-compatible HTTP backend.")},
    {Py_tp_new, reinterpret_cast<void*>(&pyffi::constructor<kOllamaNew, ollama_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<BackendBox>)},
    {Py_tp_methods, kOllamaMethods},
    {0, nullptr},
};
PyType_Spec kOllamaSpec = {"dorv_agent._dorv_agent.inference.LocalOllamaBackend", sizeof(BackendBox), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kOllamaSlots};
pyffi::LazyType g_ollama(&kOllamaSpec);

}  // namespace

Result<PyObject*> ollama_backend_type() { return g_ollama.get(); }
Result<PyObject*> vllm_backend_type() { return g_vllm.get(); }

// Discover results pass through here, and the type is fetched through the lazy handle each time.
Result<Ref> new_ollama_backend(local::Backend record) {
  TRY_ASSIGN(type, g_ollama.get());
  return wrap(*type, std::move(record));
}

// Checks obj against the requested class and returns a copy of its record handle; a mismatch gives
// the TypeError naming arg.
Result<local::Backend> backend_record(PyObject* obj, bool ollama, const char* arg) {
  TRY_ASSIGN(checked, pyffi::expect_instance(obj, ollama ? g_ollama : g_vllm,
                                             ollama ? "LocalOllamaBackend" : "LocalVllmBackend", arg));
  return reinterpret_cast<BackendBox*>(obj)->record;
}

}  // namespace dorv_inference::python
