// What a session knows of composition: the recorded decisions, the latest and the accepted one,
// and the semantic pin snapshot in force with the journal node that set it. Only the record
// verifier changes it; composition records are not accepted by this verifier yet, so today it
// stays empty in every session.
#pragma once

#include <map>
#include <optional>

#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/codec/proposal_records.hpp"

namespace agent_harness::composition {

struct CompositionState {
  std::map<content_codec::Cid, codec::Decision> decisions;  // by decision record
  std::optional<content_codec::Cid> composition_head;
  std::optional<content_codec::Cid> accepted_decision;
  std::optional<codec::Pins> pins;
  std::optional<content_codec::Cid> pin_revision;  // journal node of the latest semantic_pins record
};

}  // namespace agent_harness::composition
