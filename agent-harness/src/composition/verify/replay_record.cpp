#include "agent-harness/src/composition/verify/replay_record.hpp"

#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/composition/composition_rules.hpp"
#include "agent-harness/src/composition/verify/composition_cases.hpp"
#include "agent-harness/src/session/retrieval.hpp"
#include "content-codec/records/record_reader.hpp"

namespace agent_harness::composition::verify {

namespace jr = codec::journal;
using session::Session;

namespace {

// Whether an applied record moves the context revision: every kind except the composition kinds
// and resume, a projection that is the accepted composition's view, and a request bound to a
// composition (its record is read again).
HarnessResult<bool> moves_context(const Session& s, const codec::JournalRecord& record) {
  if (std::holds_alternative<jr::CompositionQueued>(record) || std::holds_alternative<jr::CompositionPage>(record) ||
      std::holds_alternative<jr::CompositionCatalog>(record) ||
      std::holds_alternative<jr::CompositionProposed>(record) || std::holds_alternative<jr::Composition>(record) ||
      std::holds_alternative<jr::Resume>(record))
    return false;
  if (const auto* p = std::get_if<jr::ProjectionUsed>(&record))
    return composition::differs_from_accepted(s, p->projection);
  if (const auto* r = std::get_if<jr::Request>(&record)) {
    auto request = codec::decode_request_record(s.store, r->request);
    if (!request) return std::unexpected(request.error());
    return !request->composition.has_value();
  }
  return true;
}

}  // namespace

HarnessResult<void> replay_record(Session& s, const codec::JournalRecord& record) {
  // Every kind has its family's case: this namespace's (composition_cases.hpp) or the session's
  // (session/*.hpp, found by argument).
  auto result = std::visit([&](const auto& r) -> HarnessResult<void> { return verify_record(s, r); }, record);
  if (!result) return result;
  auto moves = moves_context(s, record);
  if (!moves) return std::unexpected(moves.error());
  if (!*moves) return {};
  auto id = session::journal_node_cid(record, s.head);
  if (!id) return std::unexpected(id.error());
  s.context_revision = *id;
  return {};
}

}  // namespace agent_harness::composition::verify
