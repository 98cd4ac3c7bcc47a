/*
 * Builds the default tool list as JSON text once, from a fixed table of names and descriptions.
 */
#include "mcp-registry/src/default_tools.hpp"

#include <fmt/format.h>

namespace dorv_mcp {
namespace {

struct ToolDefinition {
  const char* name;
  const char* description;
};

constexpr ToolDefinition kTools[] = {
    {"code_read", "Read a file's contents"},
    {"code_edit", "Apply a unified diff patch to a file"},
    {"code_search", "Search files for a regex pattern"},
    {"goal_run", "Run a tier-routed inference turn"},
};

std::string render() {
  std::string out = "[\n";
  constexpr std::size_t n = std::size(kTools);
  // Names and descriptions go in unescaped, so they must hold no quote or backslash; the comma is
  // left off only the last entry, the fourth of four.
  for (std::size_t i = 0; i < n; ++i)
    out += fmt::format("        {{\"name\":\"{}\",\"description\":\"{}\"}}{}\n", kTools[i].name,
                       kTools[i].description, i + 1 < n ? "," : "");
  out += "    ]";
  return out;
}

}  // namespace

const std::string& default_tool_definitions() {
  // Built on the first call; later calls return the same string.
  static const std::string text = render();
  return text;
}

}  // namespace dorv_mcp
