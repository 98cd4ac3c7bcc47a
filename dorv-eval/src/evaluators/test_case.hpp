// The records of an evaluation case: what `case.toml` describes, and where it was loaded from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorv_eval {

// How output_matches runs the case's command and compares its output.
struct OutputMatch {
  std::vector<std::string> run;  // program, then arguments
  std::optional<std::uint64_t> timeout_ms;
  std::vector<std::string> normalize;  // step names, applied in order
  std::optional<double> epsilon;
  std::optional<std::string> extract_pattern;
};

// The canned model reply of a case.
struct MockResponse {
  std::string content;
};

struct TestCase {
  std::string name;
  std::string description;
  std::string language;
  std::string prompt;
  std::vector<std::string> evaluators;
  std::vector<std::string> expected_patterns;
  std::optional<std::string> expected_output;
  std::optional<OutputMatch> output_match;
  MockResponse mock_response;
  std::string difficulty = "L1";
  std::string case_dir;  // as the loader received it
};

}  // namespace dorv_eval
