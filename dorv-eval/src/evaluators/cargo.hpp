// The cargo evaluators of Rust cases: rust_compiles runs `cargo check`, tests_pass runs
// `cargo test` when a source file under src/ or tests/ holds "#[test]". Cargo runs with the host's
// environment plus CARGO_TARGET_DIR={workspace}/target and is waited for without a deadline.
// The test scan reads only regular files (a pipe named x.rs is never opened) and follows a
// symbolic link only when it resolves beneath the workspace.
#pragma once

#include "dorv-eval/src/evaluators/evaluator.hpp"

namespace dorv_eval::evaluators {

class RustCompilesEvaluator final : public Evaluator {
 public:
  std::string_view name() const override { return "rust_compiles"; }
  EvalResult evaluate(const EvalContext& context, const os::Waiter& wait) const override;
  using Evaluator::evaluate;
};

class TestsPassEvaluator final : public Evaluator {
 public:
  std::string_view name() const override { return "tests_pass"; }
  EvalResult evaluate(const EvalContext& context, const os::Waiter& wait) const override;
  using Evaluator::evaluate;
};

// Whether a .rs file under {workspace}/src or {workspace}/tests contains "#[test]".
bool workspace_has_tests(const std::string& workspace);

}  // namespace dorv_eval::evaluators
