/*
 * Holds a fixed set of top-level Python standard-library module names. It also decides whether a
 * dotted module name falls under one of them by testing each of its prefixes.
 */
#include "dorv-core/src/symbols/imports.hpp"

namespace dorv_core::symbols {

std::set<std::string, std::less<>> python_stdlib_modules() {
  return {"__future__", "__main__",  "abc",       "argparse",   "asyncio",     "base64",
          "collections", "contextlib", "copy",    "csv",        "dataclasses", "datetime",
          "decimal",    "enum",      "functools", "glob",       "hashlib",     "io",
          "itertools",  "json",      "logging",   "math",       "os",          "pathlib",
          "random",     "re",        "shutil",    "subprocess", "sys",         "tempfile",
          "time",       "typing",    "unittest",  "uuid",       "warnings"};
}

// Example: for "os.path" the first find gives 2, so the prefix is "os", which is found. For "oss"
// find gives npos, the whole name is tried and missed, and the result is false.
bool is_stdlib_module(std::string_view module, const std::set<std::string, std::less<>>& modules) {
  // Every prefix that ends before a "." or at the end is tried, shortest first.
  std::size_t dot = 0;
  while (true) {
    dot = module.find('.', dot);
    // With dot at npos, substr takes the whole name, so the full name is always the last prefix
    // tried.
    std::string_view prefix = module.substr(0, dot);
    if (modules.contains(prefix)) return true;
    if (dot == std::string_view::npos) return false;
    ++dot;
  }
}

}  // namespace dorv_core::symbols
