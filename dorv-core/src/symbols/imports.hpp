// dorv_core::symbols — the import statements of a source text, read line by line with fixed
// regular expressions rather than by parsing the language (Python "import" / "from ... import"
// lines, Rust "use" lines), and the Python standard-module set with its dotted-prefix test.
// Time is linear in the text; nothing fails.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dorv_core::symbols {

enum class ImportLanguage { Python, Rust };

struct ImportRef {
  // The module path as written (dotted for Python, with "::" for Rust).
  std::string module;
  // The imported name; absent for the module itself, a glob or "self".
  std::optional<std::string> name;
  // 1-based number of the statement's line.
  std::size_t line = 0;
  bool operator==(const ImportRef&) const = default;
};
using ImportRecord = ImportRef;

// The imports in order of appearance; duplicates stay.
std::vector<ImportRef> extract_imports(std::string_view source, ImportLanguage language);

// The 35 module names treated as the Python standard library.
std::set<std::string, std::less<>> python_stdlib_modules();
// Whether the module or one of its dotted prefixes ("os" for "os.path") is in `modules`.
bool is_stdlib_module(std::string_view module, const std::set<std::string, std::less<>>& modules);

}  // namespace dorv_core::symbols
