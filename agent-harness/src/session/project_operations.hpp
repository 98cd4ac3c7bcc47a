// The two navigation operations that fit the host's conversation into a request of bounded size.
// `project` keeps the whole conversation when it fits; otherwise it keeps the protected items
// with their tool exchanges and fills the rest of the budget (less 512 bytes for the pointer)
// from the newest of the last `max_catalog_entries` items. `project_selection` keeps what the
// host names, plus the protected harness or derived items and their exchanges. Both bind the
// messages first (which may journal new ones), render with elision and are charged to the
// turn's navigation budgets.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "agent-harness/src/harness_error.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {

class Session;

// Takes the messages by value: a transcript that fits is handed back as given.
HarnessResult<std::vector<::json::Value>> project(Session& s, std::vector<::json::Value> messages,
                                                  std::uint64_t max_bytes);
HarnessResult<std::vector<::json::Value>> project_selection(Session& s, std::span<const ::json::Value> messages,
                                                            std::span<const std::string> selected_cids,
                                                            std::uint64_t max_bytes);

}  // namespace agent_harness::session
