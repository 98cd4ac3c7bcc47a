// The `mcp` submodule: the McpServer handler registry and default_tool_definitions().
#include <Python.h>

#include <new>
#include <string>

#include "dorv-agent/src/installers.hpp"
#include "mcp-registry/src/default_tools.hpp"
#include "mcp-registry/src/handler_registry.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_mcp {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Slots;
using pyffi::Unexpected;

namespace {

struct PyMcpServer {
  PyObject_HEAD
  HandlerRegistry registry;
};

HandlerRegistry& registry_of(PyObject* self) { return reinterpret_cast<PyMcpServer*>(self)->registry; }

const pyffi::Signature kNew{"McpServer", "__new__", {}, 0};
Result<Ref> new_body(PyTypeObject* type, const Slots&) {
  Ref obj = Ref::steal(type->tp_alloc(type, 0));
  if (!obj) return pyffi::fetch();
  new (&registry_of(obj.get())) HandlerRegistry();
  return obj;
}

int traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  return registry_of(self).traverse(visit, arg);
}

int clear(PyObject* self) {
  registry_of(self).clear();
  return 0;
}

void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  registry_of(self).~HandlerRegistry();
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* repr(PyObject* self) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> {
    auto n = registry_of(self).size();
    if (!n) return Unexpected(std::move(n.error()));
    return pyffi::str("McpServer(methods=" + std::to_string(*n) + ")");
  });
}

const pyffi::Signature kRegister{"McpServer", "register", {"method", "callback"}, 2};
Result<Ref> register_body(PyObject* self, const Slots& s) {
  auto method = pyffi::str_arg(s[0], "method");
  if (!method) return Unexpected(std::move(method.error()));
  if (auto r = registry_of(self).add(*method, Ref::borrow(s[1])); !r) return Unexpected(std::move(r.error()));
  return pyffi::none();
}

const pyffi::Signature kHandle{"McpServer", "handle", {"method", "params_json"}, 2};
Result<Ref> handle_body(PyObject* self, const Slots& s) {
  auto method = pyffi::str_arg(s[0], "method");
  if (!method) return Unexpected(std::move(method.error()));
  auto params = pyffi::str_arg(s[1], "params_json");
  if (!params) return Unexpected(std::move(params.error()));
  auto handler = registry_of(self).find(*method);
  if (!handler) return Unexpected(std::move(handler.error()));
  if (!*handler) return pyffi::none();
  // The handler runs without the registry's mutex: it may use this registry itself.
  auto arg = pyffi::str(*params);
  if (!arg) return arg;
  Ref result = Ref::steal(PyObject_CallOneArg((*handler)->get(), arg->get()));
  if (!result) return pyffi::fetch();
  Ref json = Ref::steal(PyImport_ImportModule("json"));
  if (!json) return pyffi::fetch();
  Ref dumps = Ref::steal(PyObject_GetAttrString(json.get(), "dumps"));
  if (!dumps) return pyffi::fetch();
  Ref text = Ref::steal(PyObject_CallOneArg(dumps.get(), result.get()));
  if (!text) return pyffi::fetch();
  if (!PyUnicode_Check(text.get())) return pyffi::type_error(pyffi::not_instance_message(text.get(), "str"));
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (utf8 == nullptr) return pyffi::fetch();
  return pyffi::str(std::string_view(utf8, static_cast<std::size_t>(size)));
}

Result<Ref> registered_methods_body(PyObject* self) {
  auto names = registry_of(self).names();
  if (!names) return Unexpected(std::move(names.error()));
  return pyffi::str_list(*names);
}

PyMethodDef kMethods[] = {
    pyffi::method<kRegister, register_body>(
        "register($self, method, callback)\n--\n\n"
        "Register a Python callable for `method`. The callable receives\n"
        "`(params: str)` (JSON-encoded) and must return a value that\n"
        "`json.dumps` accepts."),
    pyffi::method<kHandle, handle_body>(
        "handle($self, method, params_json)\n--\n\n"
        "Lookup-and-call: synchronously dispatch one request through a\n"
        "registered Python callback and return its JSON-encoded result.\n"
        "Returns `None` if no handler is registered."),
    {"registered_methods", reinterpret_cast<PyCFunction>(&pyffi::noargs<registered_methods_body>), METH_NOARGS,
     "registered_methods($self)\n--\n\nNames of registered methods."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char kServerDoc[] =
    "McpServer()\n--\n\n"
    "Python-friendly handler registry: maps JSON-RPC method names to\n"
    "sync Python callables. Each callable receives the `params` value\n"
    "as a JSON string and must return a JSON-serializable Python value\n"
    "(we round-trip via `json.dumps` to keep the bridge minimal).\n"
    "\n"
    "The surface is deliberately small: the native MCP server's stdin loop\n"
    "owns the async dispatch path. Python consumers use this type to\n"
    "describe what a handler set looks like, for tests and for building\n"
    "MCP shims that proxy to a Python-side implementation.";

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(kServerDoc)},
    {Py_tp_new, reinterpret_cast<void*>(&pyffi::constructor<kNew, new_body>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(&traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(&clear)},
    {Py_tp_repr, reinterpret_cast<void*>(&repr)},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "dorv_agent._dorv_agent.mcp.McpServer",
    sizeof(PyMcpServer),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE,
    kSlots,
};

pyffi::LazyType g_server_type(&kSpec);

Result<Ref> default_tool_definitions_body(PyObject*) { return pyffi::str(default_tool_definitions()); }

PyMethodDef kDefaultTools = {
    "default_tool_definitions", reinterpret_cast<PyCFunction>(&pyffi::noargs<default_tool_definitions_body>),
    METH_NOARGS,
    "default_tool_definitions()\n--\n\n"
    "Return the static tool definitions that the native MCP server registers, so\n"
    "Python callers can list the canonical tool schema without reaching into the\n"
    "native dispatch internals. Covers the four built-in tools: code_read,\n"
    "code_edit, code_search and goal_run."};

}  // namespace

Result<void> build_submodule(PyObject* module) {
  auto sub = pyffi::new_module("mcp");
  if (!sub) return Unexpected(std::move(sub.error()));
  auto server = g_server_type.get();
  if (!server) return Unexpected(std::move(server.error()));
  if (auto r = pyffi::add_name(sub->get(), "McpServer", *server); !r) return r;
  if (auto r = pyffi::add_function(sub->get(), &kDefaultTools); !r) return r;
  return pyffi::add_submodule(module, sub->get());
}

namespace python_module {
Result<void> install(PyObject* module) { return build_submodule(module); }
}  // namespace python_module

}  // namespace dorv_mcp
