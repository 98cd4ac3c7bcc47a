// Bounded retrieval: retained material read back page by page. A pointer is an admitted event
// (its material) or a packet (the JSON array "[" s1 "," ... "," sn "]" of its units' slices).
// Every page is journaled as a receipt naming the pointer, the range, the page bytes and one
// retrieval event per source piece it draws on, so every byte handed to a model has provenance.
// `read_retrieval` and `read_slice` only read; the record verifier replays them for every
// `retrieval` record. A page's compact JSON text is remembered with its retrieval events, so a
// tool result or message that repeats it exactly is traced back to them.
//
// Offsets saturate: offset + max_bytes never wraps.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/codec/retrieval_records.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {

class Session;

struct RetrievedPart {
  content_codec::Cid source;  // the event whose material was read
  agent_frame::event::Span span;
  content_codec::Bytes bytes;
};

struct Retrieved {
  content_codec::Bytes bytes;
  std::vector<RetrievedPart> parts;
  std::uint64_t total = 0;
  std::uint64_t fetched = 0;  // whole sources read from the store
};

// One page of the pointer's material within the fetch and dereference budgets; changes nothing.
HarnessResult<Retrieved> read_retrieval(const Session& s, const content_codec::Cid& pointer, std::uint64_t offset,
                                        std::uint64_t max_bytes, std::uint64_t fetch_budget,
                                        std::uint64_t dereference_budget);

// The page object of a receipt: {"bytes", "cid", "complete", "end", "next_offset", "offset",
// "retrieval", "text", "total_bytes"}.
HarnessResult<::json::Value> read_slice(const Session& s, const content_codec::Cid& receipt,
                                        const codec::RetrievalBody& body);

// The navigation operation: bounds, retrieval, charges, retrieval events, receipt, `retrieval`
// record; the result is the page.
HarnessResult<::json::Value> re_read(Session& s, std::string_view cid, std::uint64_t offset, std::uint64_t max_bytes);

HarnessResult<void> verify_record(Session& s, const codec::journal::Retrieval& r);

}  // namespace agent_harness::session
