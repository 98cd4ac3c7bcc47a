// Loading evaluation cases: one case directory (its `case.toml` and `workspace`), or every case
// directory under a cases directory, in byte order of the directory names.
//
// `case.toml` is TOML 1.1 read into the TestCase record; keys the record does not name are skipped,
// a missing required key, a value of the wrong type or a TOML syntax error fails the whole file.
// The file is opened close-on-exec and without blocking and read only when it is a regular file
// of at most kMaxCaseFile bytes: a FIFO or a link to a device named case.toml cannot stall or
// flood a load. Loading reads only; failures are single message texts.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "dorv-eval/src/evaluators/test_case.hpp"

namespace dorv_eval::cases {

inline constexpr std::size_t kMaxCaseFile = std::size_t{16} << 20;

// The case of `dir`: "missing case.toml in {dir}", the reading error's text, "parse
// {dir}/case.toml: {diagnostic}" or "case {name} declares no workspace fixture at
// {dir}/workspace".
std::expected<TestCase, std::string> load_dir(const std::string& dir);

// The case a case file's text describes (its `case_dir` empty): the case, or the TOML reader's
// diagnostic.
std::expected<TestCase, std::string> read_case_text(std::string text);

// Every subdirectory of `cases_dir` holding a case.toml, loaded in byte order of its name; the
// first failure ends the load ("cases dir does not exist: {cases_dir}" when it cannot be
// examined, the listing error's text when it cannot be listed).
std::expected<std::vector<TestCase>, std::string> load_all(const std::string& cases_dir);

// The conventional cases directory: the evaluation package's source directory joined with
// "cases". The directory need not exist.
std::string default_cases_dir();

}  // namespace dorv_eval::cases
