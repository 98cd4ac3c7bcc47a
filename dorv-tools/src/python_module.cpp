// The `tools` submodule: read, edit, search, apply_patch, apply_whole_files, the Hit class and
// ToolsError. Every call runs on the calling thread and keeps the interpreter lock.
#include "dorv-tools/src/python_module.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dorv-tools/src/guarded_dirs.hpp"
#include "dorv-tools/src/hit_class.hpp"
#include "dorv-tools/src/patch/patch_applier.hpp"
#include "dorv-tools/src/path_check.hpp"
#include "dorv-tools/src/read_file.hpp"
#include "dorv-tools/src/search.hpp"
#include "dorv-tools/src/write_atomic.hpp"
#include "platform/os/path_components.hpp"

namespace dorv_tools::python_module {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;
using Path = std::filesystem::path;

namespace {

pyffi::LazyException g_tools_error("_dorv_agent.PyToolsError");

// The root of `tools.edit`: the directory part of the path, "." when that is empty or absent.
std::string edit_root(const std::string& path) {
  auto dir = os::directory_part(path);
  return (!dir || dir->empty()) ? std::string(".") : *dir;
}

Result<Ref> apply_with_selected(const std::string& root, std::string_view diff, GuardReach reach) {
  auto applied = patch::select_applier()->apply(root, diff, reach);
  if (!applied) return Unexpected(tools_error_to_py(applied.error()));
  return pyffi::none();
}

Result<Ref> read(const Path& path) {
  auto text = read_file(path.native());
  if (!text) return Unexpected(tools_error_to_py(text.error()));
  return pyffi::str(*text);
}

// The folder of `path` becomes the root, so the path is guarded as a written one is, and every folder
// above that root is taken as a workspace whose guarded folders the diff may not reach.
Result<Ref> edit(const Path& path, std::string_view patch) {
  const std::string root = edit_root(path.native());
  if (auto ok = check_edit_path(path.native(), root); !ok) return Unexpected(tools_error_to_py(ok.error()));
  return apply_with_selected(root, patch, GuardReach::Top);
}

Result<Ref> search_body(std::string_view pattern, const Path& root) {
  auto hits = search(pattern, root.native());
  if (!hits) return Unexpected(tools_error_to_py(hits.error()));
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(hits->size())));
  if (!list) return pyffi::fetch();
  for (std::size_t i = 0; i < hits->size(); ++i) {
    auto obj = hit_class().wrap(std::move((*hits)[i]));
    if (!obj) return obj;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), obj->release());
  }
  return list;
}

Result<Ref> apply_patch(std::string_view diff, const Path& root) {
  return apply_with_selected(root.native(), diff, GuardReach::Root);
}

// `files`: the dictionary's entries in its order, every key and value a str.
Result<Ref> apply_whole_files(const Path& workspace, pyffi::DictItems<std::string_view, std::string_view> files) {
  std::vector<std::string> written;
  for (const auto& [path, contents] : files.items) {
    if (auto ok = check_relative_path(path); !ok) return Unexpected(tools_error_to_py(ok.error()));
    if (auto w = write_atomic(workspace.native(), path, contents, GuardReach::Root); !w)
      return Unexpected(tools_error_to_py(w.error()));
    written.emplace_back(path);
  }
  return pyffi::str_list(written);
}

PyMethodDef kFunctions[] = {
    pyffi::function<"read(path)", read>("Read a UTF-8 file from disk with size + encoding validation."),
    pyffi::function<"edit(path, patch)", edit>("Apply a single-file unified diff to `path`."),
    pyffi::function<"search(pattern, root)", search_body>(
        "Regex-search every text file under `root`. Returns the list of\n"
        "hits (capped at the internal `MAX_HITS` limit)."),
    pyffi::function<"apply_patch(diff, root)", apply_patch>("Apply a multi-file unified diff under `root`."),
    pyffi::function<"apply_whole_files(workspace, files)", apply_whole_files>(
        "Atomically write a set of `(relative_path -> contents)` pairs into\n"
        "`workspace`. Returns the list of relative paths written."),
};

}  // namespace

pyffi::Error tools_error_to_py(const ToolsError& error) { return g_tools_error.make(error.message); }

Result<void> install(PyObject* module) {
  auto sub = pyffi::new_module("tools");
  if (!sub) return Unexpected(std::move(sub.error()));
  if (auto r = pyffi::add_class(sub->get(), "Hit", hit_class()); !r) return r;
  for (PyMethodDef& def : kFunctions)
    if (auto r = pyffi::add_function(sub->get(), &def); !r) return r;
  if (auto r = pyffi::add_exception(sub->get(), "ToolsError", g_tools_error); !r) return r;
  return pyffi::add_submodule(module, sub->get());
}

}  // namespace dorv_tools::python_module
