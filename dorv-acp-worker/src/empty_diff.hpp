// The worker's empty-diff test.
#pragma once

#include <string_view>

namespace dorv_acp_worker {

// True for the empty text and for text made only of Unicode White_Space characters.
bool is_empty_diff(std::string_view diff);

}  // namespace dorv_acp_worker
