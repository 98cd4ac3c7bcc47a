#include "agent-harness/src/composition/verify/replay_record.hpp"

#include <fmt/format.h>

#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/composition/composition_rules.hpp"
#include "agent-harness/src/composition/verify/composition_cases.hpp"
#include "agent-harness/src/session/retrieval.hpp"
#include "content-codec/records/record_reader.hpp"

namespace agent_harness::composition::verify {

namespace jr = codec::journal;
using session::Session;

namespace {

// Kinds whose operations are not built yet: no such record is accepted, appended or restored.
// Every other kind is dispatched to its family's case (session/*.hpp, composition_cases.hpp); a
// kind with neither a case nor a place in this list does not compile.
template <class R, class... Kinds>
constexpr bool one_of = (std::is_same_v<R, Kinds> || ...);
template <class R>
constexpr bool kRefused = one_of<R, jr::ToolBatch, jr::ToolCall>;

template <class R>
std::string_view kind_name() {
  return codec::variants_desc<codec::JournalRecord>.names[codec::JournalRecord(std::in_place_type<R>).index()];
}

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
  auto result = std::visit(
      [&]<class R>(const R& r) -> HarnessResult<void> {
        if constexpr (kRefused<R>)
          return std::unexpected(HarnessError::integrity(
              fmt::format("journal record kind `{}` is not accepted by this verifier", kind_name<R>())));
        else
          return verify_record(s, r);  // this namespace's cases, or the session's (found by argument)
      },
      record);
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
