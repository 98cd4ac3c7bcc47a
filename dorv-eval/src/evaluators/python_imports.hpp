// The python_imports evaluator: for a Python case, every import of the workspace's Python files
// checked against the known modules (the standard set plus the `modules` of the case's
// python_surface.json); an import that resolves to neither is reported as fabricated.
//
// The walk enters each directory once (by device and inode), follows a symbolic link only when
// it resolves beneath the workspace (a link to "/" or out of the tree is not walked), skips the
// directories venv, .git, .venv, target, __pycache__ and node_modules, and reads only regular
// files (a pipe named x.py is never opened). python_surface.json is read only when it is a
// regular file of at most kMaxSurfaceFile bytes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "dorv-eval/src/evaluators/evaluator.hpp"

namespace dorv_eval::evaluators {

inline constexpr std::size_t kMaxSurfaceFile = std::size_t{16} << 20;

class PythonImportsEvaluator final : public Evaluator {
 public:
  std::string_view name() const override { return "python_imports"; }
  EvalResult evaluate(const EvalContext& context, const os::Waiter& wait) const override;
  using Evaluator::evaluate;
};

// One Python source file: its path relative to the workspace ("/"-joined, invalid UTF-8
// replaced) and its text.
using PythonFile = std::pair<std::string, std::string>;

// Appends the Python files found under `dir` (the walk described above) to `out`, unsorted.
void collect_python_files(const std::string& root, const std::string& dir, std::vector<PythonFile>& out);

}  // namespace dorv_eval::evaluators
