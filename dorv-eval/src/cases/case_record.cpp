/*
 * Describes the three case-file records to the configuration reader as RecordSpec tables. Each
 * field entry ties a TOML key to a member, a value kind and a presence rule. Nested tables are
 * read through RecordWith aliases that point at the other two specs, and every spec skips unknown
 * keys.
 */
#include "dorv-eval/src/cases/case_record.hpp"

namespace dorv_eval::cases {

namespace {

using namespace dorv_core::config;

using Strings = ListOf<String>;
using OutputMatchRecord = RecordWith<OutputMatch, &output_match_spec>;
using MockResponseRecord = RecordWith<MockResponse, &mock_response_spec>;

}  // namespace

const RecordSpec<TestCase>& test_case_spec() {
  using C = TestCase;
  // A function-local static is built once, on the first call, with thread-safe initialisation, so
  // the returned reference stays valid for the rest of the program.
  static const RecordSpec<C> spec{
      "TestCase",
      {
          field<&C::name, String>("name", Presence::Required),
          field<&C::description, String>("description", Presence::Required),
          field<&C::language, String>("language", Presence::Required),
          field<&C::prompt, String>("prompt", Presence::Required),
          field<&C::evaluators, Strings>("evaluators", Presence::Required),
          field<&C::expected_patterns, Strings>("expected_patterns", Presence::Default),
          field<&C::expected_output, String>("expected_output", Presence::Optional),
          field<&C::output_match, OutputMatchRecord>("output_match", Presence::Optional),
          field<&C::mock_response, MockResponseRecord>("mock_response", Presence::Required),
          field<&C::difficulty, String>("difficulty", Presence::Default),
      },
      UnknownKeys::Skip,
  };
  return spec;
}

const RecordSpec<OutputMatch>& output_match_spec() {
  using M = OutputMatch;
  // Every OutputMatch key is either Default or Optional, and the output_match table itself is
  // Optional in TestCase.
  static const RecordSpec<M> spec{
      "OutputMatch",
      {
          field<&M::run, Strings>("run", Presence::Default),
          field<&M::timeout_ms, U64>("timeout_ms", Presence::Optional),
          field<&M::normalize, Strings>("normalize", Presence::Default),
          field<&M::epsilon, F64>("epsilon", Presence::Optional),
          field<&M::extract_pattern, String>("extract_pattern", Presence::Optional),
      },
      UnknownKeys::Skip,
  };
  return spec;
}

// content is the only field and is Required, and mock_response is Required in TestCase, so each
// case file needs a mock_response table with content.
const RecordSpec<MockResponse>& mock_response_spec() {
  static const RecordSpec<MockResponse> spec{
      "MockResponse",
      {field<&MockResponse::content, String>("content", Presence::Required)},
      UnknownKeys::Skip,
  };
  return spec;
}

}  // namespace dorv_eval::cases
