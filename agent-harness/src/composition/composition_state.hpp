// What a session knows of composition: the catalogs offered and the pages shown of them, the
// proposals queued and submitted, the recorded decisions with the latest and the accepted one,
// and the semantic pin snapshot in force with the journal node that set it. Only the record
// verifier changes it (the start of a turn zeroes `turn_queued`).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/codec/proposal_records.hpp"

namespace agent_harness::composition {

struct CompositionState {
  content_codec::CidSet offered_catalogs;
  std::optional<content_codec::Cid> current_catalog;
  std::map<content_codec::Cid, content_codec::CidSet> catalog_pages;  // by catalog
  std::vector<content_codec::Cid> queued_proposals;                   // oldest first
  std::uint64_t turn_queued = 0;                                      // queued since the turn started
  content_codec::CidSet proposals;                                    // admitted proposal events
  std::map<content_codec::Cid, codec::Decision> decisions;            // by decision record
  std::optional<content_codec::Cid> composition_head;
  std::optional<content_codec::Cid> accepted_decision;
  std::optional<codec::Pins> pins;
  std::optional<content_codec::Cid> pin_revision;  // journal node of the latest semantic_pins record
};

}  // namespace agent_harness::composition
