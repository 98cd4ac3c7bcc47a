// The `coder` submodule: Emission, CoderPrompt, the four functions, CoderError and the two
// constants. Every call runs on the calling thread and keeps the interpreter lock.
#include "dorv-coder/src/python_module.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include "dorv-coder/src/coder_prompt_class.hpp"
#include "dorv-coder/src/emission/emission.hpp"
#include "dorv-coder/src/emission_class.hpp"
#include "dorv-coder/src/prompt/build_prompt.hpp"
#include "dorv-coder/src/prompt/system_prompt.hpp"
#include "dorv-coder/src/prompt/workspace_scan.hpp"

namespace dorv_coder::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;
using Path = std::filesystem::path;

// One exception object, shared by build and scan, which raise it with the CoderError's display
// text; install adds it to the module as CoderError.
pyffi::LazyException g_coder_error("_dorv_agent.PyCoderError");

// The classified reply goes straight to the Emission class; no CoderError is raised on this path.
Result<Ref> normalize(std::string_view raw) { return emission_class().wrap(normalize_emission(raw)); }

// native() passes the path's own bytes to build_prompt, and a failed build becomes CoderError
// carrying the error's display text.
Result<Ref> build(const Path& workspace, std::string_view task) {
  auto prompt = build_prompt(workspace.native(), task);
  if (!prompt) return Unexpected(g_coder_error.make(prompt.error().display()));
  return coder_prompt_class().wrap(std::move(*prompt));
}

// Only display texts are returned; names that are not valid UTF-8 come back with replacement
// characters, not as on disk.
Result<Ref> scan(const Path& workspace, std::string_view task) {
  auto paths = scan_workspace_for_files(workspace.native(), task);
  if (!paths) return Unexpected(g_coder_error.make(paths.error().display()));
  return pyffi::str_list(*paths);
}

// A path given twice keeps its last contents.
Result<Ref> whole_files(pyffi::DictItems<std::string_view, std::string_view> files) {
  FileMap map;
  for (const auto& [path, contents] : files.items) map.insert_or_assign(std::string(path), std::string(contents));
  return emission_class().wrap(whole_files_emission(std::move(map)));
}

// No null sentinel, because install walks this array with a range for loop and adds each function
// separately.
PyMethodDef kFunctions[] = {
    pyffi::function<"normalize_emission(raw)", normalize>("Parse a raw model reply into an [`Emission`]."),
    pyffi::function<"build_prompt(workspace, task)", build>(
        "Build a coder prompt for `task` against `workspace`. Scans for\n"
        "relevant files and injects them under `FILE:`/`END-FILE` markers."),
    pyffi::function<"scan_workspace_for_files(workspace, task)", scan>(
        "Scan `workspace` for files relevant to `task`. Returns relative\npath strings."),
    pyffi::function<"whole_files_emission(files)", whole_files>(
        "Build an `Emission::WholeFiles` from a `{path: contents}` dict.\n"
        "Useful for tests that want to assert apply behavior."),
};

}  // namespace

// Returns at the first failure, before add_submodule, so a partly filled submodule is never
// attached to module.
Result<void> install(PyObject* module) {
  auto sub = pyffi::new_module("coder");
  if (!sub) return Unexpected(std::move(sub.error()));
  if (auto r = pyffi::add_class(sub->get(), "Emission", emission_class()); !r) return r;
  if (auto r = pyffi::add_class(sub->get(), "CoderPrompt", coder_prompt_class()); !r) return r;
  for (PyMethodDef& def : kFunctions)
    if (auto r = pyffi::add_function(sub->get(), &def); !r) return r;
  if (auto r = pyffi::add_exception(sub->get(), "CoderError", g_coder_error); !r) return r;
  // The cap is handed to Python as an unsigned 64-bit integer.
  auto cap = pyffi::u64(kDefaultContextCapChars);
  if (!cap) return Unexpected(std::move(cap.error()));
  if (auto r = pyffi::add_name(sub->get(), "DEFAULT_CONTEXT_CAP_CHARS", cap->get()); !r) return r;
  auto system = pyffi::str(kWholeFileSystemPrompt);
  if (!system) return Unexpected(std::move(system.error()));
  if (auto r = pyffi::add_name(sub->get(), "WHOLE_FILE_SYSTEM_PROMPT", system->get()); !r) return r;
  return pyffi::add_submodule(module, sub->get());
}

}  // namespace dorv_coder::python_module
