// The `mcp` submodule: the McpServer handler registry and default_tool_definitions().
#include "mcp-registry/src/python_module.hpp"

#include "mcp-registry/src/default_tools.hpp"
#include "mcp-registry/src/mcp_server_class.hpp"

namespace dorv_mcp::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;

// The definitions come back to Python as one str.
Result<Ref> default_tool_definitions_body() { return pyffi::str(default_tool_definitions()); }

PyMethodDef kFunctions[] = {
    pyffi::function<"default_tool_definitions()", default_tool_definitions_body>(
        "Return the static tool definitions that the native MCP server registers, so\n"
        "Python callers can list the canonical tool schema without reaching into the\n"
        "native dispatch internals. Covers the four built-in tools: code_read,\n"
        "code_edit, code_search and goal_run."),
};

}  // namespace

// The first failing step returns its error. The submodule is attached to `module` last, so a
// failure leaves `module` unchanged.
Result<void> install(PyObject* module) {
  auto sub = pyffi::new_module("mcp");
  if (!sub) return Unexpected(std::move(sub.error()));
  // The first call of mcp_server_class here creates the class object.
  if (auto r = pyffi::add_class(sub->get(), "McpServer", mcp_server_class()); !r) return r;
  for (PyMethodDef& def : kFunctions)
    if (auto r = pyffi::add_function(sub->get(), &def); !r) return r;
  // The new module's reference is released on return, after the attach.
  return pyffi::add_submodule(module, sub->get());
}

}  // namespace dorv_mcp::python_module
