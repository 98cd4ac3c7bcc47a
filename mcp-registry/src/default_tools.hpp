// The tool definitions the agent offers a model by default: a fixed JSON text.
#pragma once

#include <string>

namespace dorv_mcp {

// "[\n", one line per tool (eight spaces, the compact object, a comma after all but the last),
// then four spaces and "]" with no line feed after it.
const std::string& default_tool_definitions();

}  // namespace dorv_mcp
