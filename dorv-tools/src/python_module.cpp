// The `tools` submodule: read, edit, search, apply_patch, apply_whole_files, the Hit class and
// ToolsError. Every call runs on the calling thread and keeps the interpreter lock.
#include <Python.h>

#include <string>
#include <utility>
#include <vector>

#include "dorv-agent/src/installers.hpp"
#include "dorv-tools/src/patch/patch_applier.hpp"

#include "dorv-tools/src/path_check.hpp"
#include "dorv-tools/src/py_hit.hpp"
#include "dorv-tools/src/python_module.hpp"
#include "dorv-tools/src/read_file.hpp"
#include "dorv-tools/src/search.hpp"
#include "dorv-tools/src/write_atomic.hpp"
#include "platform/os/path_components.hpp"

namespace dorv_tools::python_module {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Slots;
using pyffi::Unexpected;

namespace {

pyffi::LazyException g_tools_error("_dorv_agent.PyToolsError");

#define TRY_ASSIGN(var, expr)                                  \
  auto var = (expr);                                           \
  if (!var) return Unexpected(std::move(var.error()))

Result<std::string_view> text_arg(PyObject* obj, const char* name) { return pyffi::str_arg(obj, name); }

// The root of `tools.edit`: the directory part of the path, "." when that is empty or absent.
std::string edit_root(const std::string& path) {
  auto dir = os::directory_part(path);
  return (!dir || dir->empty()) ? std::string(".") : *dir;
}

Result<Ref> apply_with_selected(const std::string& root, std::string_view diff) {
  auto applied = patch::select_applier()->apply(root, diff);
  if (!applied) return Unexpected(tools_error_to_py(applied.error()));
  return pyffi::none();
}

const pyffi::Signature kRead{nullptr, "read", {"path"}, 1};
Result<Ref> read_body(PyObject*, const Slots& s) {
  TRY_ASSIGN(path, pyffi::path_arg(s[0], "path"));
  auto text = read_file(*path);
  if (!text) return Unexpected(tools_error_to_py(text.error()));
  return pyffi::str(*text);
}

const pyffi::Signature kEdit{nullptr, "edit", {"path", "patch"}, 2};
Result<Ref> edit_body(PyObject*, const Slots& s) {
  TRY_ASSIGN(path, pyffi::path_arg(s[0], "path"));
  TRY_ASSIGN(diff, text_arg(s[1], "patch"));
  return apply_with_selected(edit_root(*path), *diff);
}

const pyffi::Signature kSearch{nullptr, "search", {"pattern", "root"}, 2};
Result<Ref> search_body(PyObject*, const Slots& s) {
  TRY_ASSIGN(pattern, text_arg(s[0], "pattern"));
  TRY_ASSIGN(root, pyffi::path_arg(s[1], "root"));
  auto hits = search(*pattern, *root);
  if (!hits) return Unexpected(tools_error_to_py(hits.error()));
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(hits->size())));
  if (!list) return pyffi::fetch();
  for (std::size_t i = 0; i < hits->size(); ++i) {
    TRY_ASSIGN(obj, new_hit(std::move((*hits)[i])));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), obj->release());
  }
  return list;
}

const pyffi::Signature kApplyPatch{nullptr, "apply_patch", {"diff", "root"}, 2};
Result<Ref> apply_patch_body(PyObject*, const Slots& s) {
  TRY_ASSIGN(diff, text_arg(s[0], "diff"));
  TRY_ASSIGN(root, pyffi::path_arg(s[1], "root"));
  return apply_with_selected(*root, *diff);
}

// The entries of `files`, in the dictionary's order; every key and value must be a str.
Result<std::vector<std::pair<std::string, std::string>>> file_entries(PyObject* files) {
  if (!PyDict_Check(files))
    return Unexpected(pyffi::with_arg_name(
        "files", pyffi::make_error(PyExc_TypeError, pyffi::not_instance_message(files, "dict"))));
  std::vector<std::pair<std::string, std::string>> out;
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(files, &pos, &key, &value)) {
    TRY_ASSIGN(k, pyffi::str_arg(key, "files"));
    TRY_ASSIGN(v, pyffi::str_arg(value, "files"));
    out.emplace_back(std::string(*k), std::string(*v));
  }
  return out;
}

const pyffi::Signature kApplyWholeFiles{nullptr, "apply_whole_files", {"workspace", "files"}, 2};
Result<Ref> apply_whole_files_body(PyObject*, const Slots& s) {
  TRY_ASSIGN(workspace, pyffi::path_arg(s[0], "workspace"));
  TRY_ASSIGN(entries, file_entries(s[1]));
  std::vector<std::string> written;
  for (const auto& [path, contents] : *entries) {
    if (auto ok = check_relative_path(path); !ok) return Unexpected(tools_error_to_py(ok.error()));
    if (auto w = write_atomic(*workspace, path, contents); !w) return Unexpected(tools_error_to_py(w.error()));
    written.push_back(path);
  }
  return pyffi::str_list(written);
}

PyMethodDef kFunctions[] = {
    pyffi::method<kRead, read_body>("read(path)\n--\n\nRead a UTF-8 file from disk with size + encoding validation."),
    pyffi::method<kEdit, edit_body>("edit(path, patch)\n--\n\nApply a single-file unified diff to `path`."),
    pyffi::method<kSearch, search_body>(
        "search(pattern, root)\n--\n\nRegex-search every text file under `root`. Returns the list of\n"
        "hits (capped at the internal `MAX_HITS` limit)."),
    pyffi::method<kApplyPatch, apply_patch_body>(
        "apply_patch(diff, root)\n--\n\nApply a multi-file unified diff under `root`."),
    pyffi::method<kApplyWholeFiles, apply_whole_files_body>(
        "apply_whole_files(workspace, files)\n--\n\nAtomically write a set of `(relative_path -> contents)` pairs "
        "into\n`workspace`. Returns the list of relative paths written."),
};

}  // namespace

pyffi::Error tools_error_to_py(const ToolsError& error) { return g_tools_error.make(error.message); }

Result<void> build_submodule(PyObject* module) {
  TRY_ASSIGN(sub, pyffi::new_module("tools"));
  TRY_ASSIGN(hit, hit_type());
  if (auto r = pyffi::add_name(sub->get(), "Hit", *hit); !r) return r;
  for (PyMethodDef& def : kFunctions)
    if (auto r = pyffi::add_function(sub->get(), &def); !r) return r;
  TRY_ASSIGN(error_type, g_tools_error.get());
  if (auto r = pyffi::add_name(sub->get(), "ToolsError", *error_type); !r) return r;
  return pyffi::add_submodule(module, sub->get());
}

Result<void> install(PyObject* module) { return build_submodule(module); }

}  // namespace dorv_tools::python_module
