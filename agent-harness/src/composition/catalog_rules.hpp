// Catalog continuation and catalog pages. A catalog that continues an earlier one must extend the
// view in force append-only, and its universe grows only by what the new view adds; a page of a
// catalog must be exactly the page the harness renders for that catalog and range. The rules
// only read the session and the store.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "agent-harness/src/codec/catalog_records.hpp"
#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "agent-harness/src/session/transcript.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {
class Session;
}

namespace agent_harness::composition {

// The continued universe of a catalog that names `offered`, given its verified `before` view:
// the earlier universe followed by the occurrences `view` adds to the base view, each once.
HarnessResult<codec::Projection> check_catalog_continuation(const session::Session& session,
                                                            const content_codec::Cid& offered,
                                                            const codec::Projection& view);

// The page of `count` cards from `offset` that the harness renders for `catalog`.
HarnessResult<codec::Page> check_catalog_page(const session::Session& session, const content_codec::Cid& catalog,
                                              std::uint64_t offset, std::uint64_t count);

// One card per universe position in [start, end): the occurrence's identifier text, whether
// `before` lacks an equal entry, its item's size and protection, and the first 96 characters of
// its message's compact JSON. Every list has an element at each position below `end`.
std::vector<codec::Card> view_occurrences(std::span<const codec::Entry> universe, std::span<const codec::Entry> before,
                                          std::span<const session::TranscriptItem> items,
                                          std::span<const ::json::Value> messages, std::uint64_t start,
                                          std::uint64_t end);

// The recorded pages of `catalog`, in identifier order; the first reading error otherwise.
HarnessResult<std::vector<codec::Page>> load_catalog_pages(const session::Session& session,
                                                           const content_codec::Cid& catalog);

}  // namespace agent_harness::composition
