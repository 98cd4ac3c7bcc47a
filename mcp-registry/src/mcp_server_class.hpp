// The Python class mcp.McpServer: a registry of Python handlers by method name.
#pragma once

#include "mcp-registry/src/handler_registry.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_mcp {

// The class, its class object created on first use.
pyffi::Class<HandlerRegistry>& mcp_server_class();

}  // namespace dorv_mcp
