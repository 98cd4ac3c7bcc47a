/*
 * Counts a diff as empty when trimming its leading white space leaves nothing.
 */
#include "dorv-acp-worker/src/empty_diff.hpp"

#include "platform/text/white_space.hpp"

namespace dorv_acp_worker {

bool is_empty_diff(std::string_view diff) { return text::trim_start(diff).empty(); }

}  // namespace dorv_acp_worker
