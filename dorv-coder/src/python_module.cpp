// The `coder` submodule: Emission, CoderPrompt, the four functions, CoderError and the two
// constants. Every call runs on the calling thread and keeps the interpreter lock.
#include <Python.h>

#include <utility>

#include "dorv-agent/src/installers.hpp"
#include "dorv-coder/src/emission/emission.hpp"
#include "dorv-coder/src/prompt/build_prompt.hpp"
#include "dorv-coder/src/prompt/system_prompt.hpp"
#include "dorv-coder/src/prompt/workspace_scan.hpp"
#include "dorv-coder/src/py_emission.hpp"

namespace dorv_coder::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Slots;
using pyffi::Unexpected;

pyffi::LazyException g_coder_error("_dorv_agent.PyCoderError");

#define TRY_ASSIGN(var, expr)    \
  auto var = (expr);             \
  if (!var) return Unexpected(std::move(var.error()))

const pyffi::Signature kNormalize{nullptr, "normalize_emission", {"raw"}, 1};
Result<Ref> normalize_body(PyObject*, const Slots& s) {
  TRY_ASSIGN(raw, pyffi::str_arg(s[0], "raw"));
  return new_emission(normalize_emission(*raw));
}

const pyffi::Signature kBuildPrompt{nullptr, "build_prompt", {"workspace", "task"}, 2};
Result<Ref> build_prompt_body(PyObject*, const Slots& s) {
  TRY_ASSIGN(workspace, pyffi::path_arg(s[0], "workspace"));
  TRY_ASSIGN(task, pyffi::str_arg(s[1], "task"));
  auto prompt = build_prompt(*workspace, *task);
  if (!prompt) return Unexpected(g_coder_error.make(prompt.error().display()));
  return new_coder_prompt(std::move(*prompt));
}

const pyffi::Signature kScan{nullptr, "scan_workspace_for_files", {"workspace", "task"}, 2};
Result<Ref> scan_body(PyObject*, const Slots& s) {
  TRY_ASSIGN(workspace, pyffi::path_arg(s[0], "workspace"));
  TRY_ASSIGN(task, pyffi::str_arg(s[1], "task"));
  auto paths = scan_workspace_for_files(*workspace, *task);
  if (!paths) return Unexpected(g_coder_error.make(paths.error().display()));
  return pyffi::str_list(*paths);
}

const pyffi::Signature kWholeFiles{nullptr, "whole_files_emission", {"files"}, 1};
Result<Ref> whole_files_body(PyObject*, const Slots& s) {
  PyObject* files = s[0];
  if (!PyDict_Check(files))
    return Unexpected(pyffi::with_arg_name(
        "files", pyffi::make_error(PyExc_TypeError, pyffi::not_instance_message(files, "dict"))));
  FileMap map;
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(files, &pos, &key, &value)) {
    TRY_ASSIGN(k, pyffi::str_arg(key, "files"));
    TRY_ASSIGN(v, pyffi::str_arg(value, "files"));
    map.insert_or_assign(std::string(*k), std::string(*v));
  }
  return new_emission(whole_files_emission(std::move(map)));
}

PyMethodDef kFunctions[] = {
    pyffi::method<kNormalize, normalize_body>(
        "normalize_emission(raw)\n--\n\nParse a raw model reply into an [`Emission`]."),
    pyffi::method<kBuildPrompt, build_prompt_body>(
        "build_prompt(workspace, task)\n--\n\nBuild a coder prompt for `task` against `workspace`. Scans for\n"
        "relevant files and injects them under `FILE:`/`END-FILE` markers."),
    pyffi::method<kScan, scan_body>(
        "scan_workspace_for_files(workspace, task)\n--\n\nScan `workspace` for files relevant to `task`. "
        "Returns relative\npath strings."),
    pyffi::method<kWholeFiles, whole_files_body>(
        "whole_files_emission(files)\n--\n\nBuild an `Emission::WholeFiles` from a `{path: contents}` dict.\n"
        "Useful for tests that want to assert apply behavior."),
};

}  // namespace

Result<void> install(PyObject* module) {
  TRY_ASSIGN(sub, pyffi::new_module("coder"));
  TRY_ASSIGN(emission, emission_type());
  if (auto r = pyffi::add_name(sub->get(), "Emission", *emission); !r) return r;
  TRY_ASSIGN(prompt, coder_prompt_type());
  if (auto r = pyffi::add_name(sub->get(), "CoderPrompt", *prompt); !r) return r;
  for (PyMethodDef& def : kFunctions)
    if (auto r = pyffi::add_function(sub->get(), &def); !r) return r;
  TRY_ASSIGN(error, g_coder_error.get());
  if (auto r = pyffi::add_name(sub->get(), "CoderError", *error); !r) return r;
  TRY_ASSIGN(cap, pyffi::u64(kDefaultContextCapChars));
  if (auto r = pyffi::add_name(sub->get(), "DEFAULT_CONTEXT_CAP_CHARS", cap->get()); !r) return r;
  TRY_ASSIGN(system, pyffi::str(kWholeFileSystemPrompt));
  if (auto r = pyffi::add_name(sub->get(), "WHOLE_FILE_SYSTEM_PROMPT", system->get()); !r) return r;
  return pyffi::add_submodule(module, sub->get());
}

}  // namespace dorv_coder::python_module
