/*
 * Computes the identifier of the session's semantic pin snapshot and checks that a list of
 * projection entries names every pinned event. Both functions succeed trivially when the session
 * holds no snapshot. A codec failure while computing the identifier becomes an integrity error.
 */
#include "agent-harness/src/composition/semantic_pins.hpp"

#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/record_ids.hpp"
#include "agent-harness/src/session/session.hpp"

namespace agent_harness::composition {

HarnessResult<std::optional<content_codec::Cid>> pin_snapshot_id(const session::Session& s) {
  if (!s.composition.pins) return std::nullopt;
  auto id = pins_cid(*s.composition.pins);
  if (!id) return std::unexpected(integrity_from_codec_error(id.error()));
  return *id;
}

HarnessResult<void> check_semantic_pins(const session::Session& s, std::span<const codec::Entry> entries) {
  if (!s.composition.pins) return {};
  // Each pin scans the entries linearly and compares only the entry's event, never its source.
  for (const auto& [kind, pinned] : s.composition.pins->entries) {
    bool found = false;
    for (const codec::Entry& e : entries) {
      if (e.event == pinned) {
        found = true;
        break;
      }
    }
    if (!found)
      return std::unexpected(HarnessError::proposal("context omits a current semantic pin (possibly a stale revision)"));
  }
  return {};
}

}  // namespace agent_harness::composition
