// The catalog: what a navigating host may choose from before it calls project_selection. One card
// per ordinary transcript item (neither harness material nor derived) in the window of the newest
// `max_catalog_entries` items, or required by a protected item; the protected harness material
// the host must keep in any case; and the bytes left for chosen cards once that material and the
// re-read pointer are paid for. It binds the messages first (which may journal new ones) and is
// charged to the turn's navigation budgets; the catalog itself appends nothing.
//
// Sizes saturate at 2^64 - 1 instead of wrapping.
#pragma once

#include <span>
#include <vector>

#include "agent-harness/src/harness_error.hpp"
#include "content-codec/cid.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {

class Session;

// The page {"candidates": [cards], "host_pinned": [cid texts], "max_bytes": n}; a card is
// {"bytes", "cid", "excerpt", "pairs", "required", "role"}.
HarnessResult<::json::Value> catalog(Session& s, std::span<const ::json::Value> messages, std::uint64_t max_bytes);

// One identifier per card of a page's "candidates" array, in order: Integrity "catalog card has
// no CID" for a card that is no object or lacks a string "cid", the parser's text for a "cid"
// that is not a structured-record identifier.
HarnessResult<std::vector<content_codec::Cid>> catalog_card_cids(const ::json::Array& candidates);

}  // namespace agent_harness::session
