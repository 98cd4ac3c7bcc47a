/*
 * Exposes HandlerRegistry to Python as the class McpServer, whose methods forward to the registry
 * each instance holds. register stores a callable, and registered_methods and repr read names and
 * counts. handle looks a callable up, calls it with the params text as a str, passes its result
 * through json.dumps and returns the text as a new str, or None when nothing is registered. The
 * traverse and clear slots let the cyclic collector see and drop the stored callables.
 * mcp_server_class builds the class object once, on its first call.
 */
#include "mcp-registry/src/mcp_server_class.hpp"

#include <string>

namespace dorv_mcp {

namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;

// The registry never takes the object's access: it guards itself, and a handler may use the
// registry that is calling it.
Result<Ref> register_callback(HandlerRegistry& registry, std::string_view method, Ref callback) {
  // A failing add, such as on a poisoned lock, passes its error through; success gives Python
  // None.
  if (auto r = registry.add(method, std::move(callback)); !r) return Unexpected(std::move(r.error()));
  return pyffi::none();
}

Result<Ref> handle(HandlerRegistry& registry, std::string_view method, std::string_view params_json) {
  // The outer failure is the registry's lock error; an empty optional means no handler. The
  // reference returned is a new one, so the handler stays alive through its call even if it
  // replaces itself.
  auto handler = registry.find(method);
  if (!handler) return Unexpected(std::move(handler.error()));
  if (!*handler) return pyffi::none();
  // The handler runs without the registry's mutex: it may use this registry itself.
  auto arg = pyffi::str(params_json);
  if (!arg) return arg;
  // A null result means the call raised; the pending exception becomes the error.
  Ref result = Ref::steal(PyObject_CallOneArg((*handler)->get(), arg->get()));
  if (!result) return pyffi::fetch();
  // After the first import this returns the module already held in sys.modules.
  Ref json = Ref::steal(PyImport_ImportModule("json"));
  if (!json) return pyffi::fetch();
  Ref dumps = Ref::steal(PyObject_GetAttrString(json.get(), "dumps"));
  if (!dumps) return pyffi::fetch();
  Ref text = Ref::steal(PyObject_CallOneArg(dumps.get(), result.get()));
  if (!text) return pyffi::fetch();
  // Any result of dumps that is not a str becomes a TypeError rather than a crash in the UTF-8
  // read below.
  if (!PyUnicode_Check(text.get())) return pyffi::type_error(pyffi::not_instance_message(text.get(), "str"));
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (utf8 == nullptr) return pyffi::fetch();
  // utf8 points into text, which lives until the return; the length comes from size, not from a
  // terminator.
  return pyffi::str(std::string_view(utf8, static_cast<std::size_t>(size)));
}

// The names are copied under the mutex; the Python list is built after it is released.
Result<Ref> registered_methods(HandlerRegistry& registry) {
  auto names = registry.names();
  if (!names) return Unexpected(std::move(names.error()));
  return pyffi::str_list(*names);
}

// With two handlers registered this gives "McpServer(methods=2)".
Result<Ref> repr(HandlerRegistry& registry) {
  auto n = registry.size();
  if (!n) return Unexpected(std::move(n.error()));
  return pyffi::str("McpServer(methods=" + std::to_string(*n) + ")");
}

int traverse(PyObject* self, visitproc visit, void* arg) {
  // Instances of a heap type hold a reference to their type, so the collector must be shown it.
  Py_VISIT(Py_TYPE(self));
  return mcp_server_class().of(self).traverse(visit, arg);
}

int clear(PyObject* self) {
  // Dropping the handlers breaks cycles in which a handler refers to this server; tp_clear must
  // return 0.
  mcp_server_class().of(self).clear();
  return 0;
}

}  // namespace

pyffi::Class<HandlerRegistry>& mcp_server_class() {
  // A function-local static is initialised once, on the first call, and later calls return the
  // same object.
  static pyffi::Class<HandlerRegistry> cls({
      .name = "dorv_agent._dorv_agent.mcp.McpServer",
      .constructor = pyffi::default_constructor<HandlerRegistry, "McpServer()">(
          "Python-friendly handler registry: maps JSON-RPC method names to\n"
          "sync Python callables. Each callable receives the `params` value\n"
          "as a JSON string and must return a JSON-serializable Python value\n"
          "(we round-trip via `json.dumps` to keep the bridge minimal).\n"
          "\n"
          "The surface is deliberately small: the native MCP server's stdin loop\n"
          "owns the async dispatch path. Python consumers use this type to\n"
          "describe what a handler set looks like, for tests and for building\n"
          "MCP shims that proxy to a Python-side implementation."),
      .items =
          {
              pyffi::method<"McpServer", "register($self, method, callback)", register_callback>(
                  "Register a Python callable for `method`. The callable receives\n"
                  "`(params: str)` (JSON-encoded) and must return a value that\n"
                  "`json.dumps` accepts."),
              pyffi::method<"McpServer", "handle($self, method, params_json)", handle>(
                  "Lookup-and-call: synchronously dispatch one request through a\n"
                  "registered Python callback and return its JSON-encoded result.\n"
                  "Returns `None` if no handler is registered."),
              pyffi::method<"McpServer", "registered_methods($self)", registered_methods>(
                  "Names of registered methods."),
          },
      .flags = Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE,
      .slots =
          {
              pyffi::repr<repr>(),
              {Py_tp_traverse, reinterpret_cast<void*>(&traverse)},
              {Py_tp_clear, reinterpret_cast<void*>(&clear)},
          },
  });
  return cls;
}

}  // namespace dorv_mcp
