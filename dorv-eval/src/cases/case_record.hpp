// The descriptions of the case file's records, read by the configuration's one record reader.
#pragma once

#include "dorv-core/src/config/record.hpp"
#include "dorv-eval/src/evaluators/test_case.hpp"

namespace dorv_eval::cases {

const dorv_core::config::RecordSpec<TestCase>& test_case_spec();
const dorv_core::config::RecordSpec<OutputMatch>& output_match_spec();
const dorv_core::config::RecordSpec<MockResponse>& mock_response_spec();

}  // namespace dorv_eval::cases
