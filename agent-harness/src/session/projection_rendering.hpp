// Projection rendering: a settled selection of transcript items turned into the message list the
// host sends next. Every dropped message that is not derived material is minted into an elision
// unit, announced by an elision event and gathered into one packet chained to the session's
// previous packet; a single re-read pointer notice, placed after the leading system and developer
// messages, names that packet. The rendered list's compact JSON text must fit the budget.
//
// A rendering that elides appends, in order: a `unit` and an `observation` record per elided
// message, one `packet` record, then the notice's host message. Nothing is undone on a later
// failure (the next packet chains to this one); the working message sequence changes only on
// success.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "agent-harness/src/session/transcript.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {

class Session;

// "Earlier material is retained in frame {packet}. Call re_read with that CID ..."
std::string reread_pointer_text(const content_codec::Cid& packet);

HarnessResult<std::vector<::json::Value>> render_projection(Session& s, std::span<const ::json::Value> messages,
                                                            std::span<const codec::Entry> entries,
                                                            std::span<const TranscriptItem> items,
                                                            std::span<const content_codec::Cid> selected,
                                                            std::uint64_t max_bytes);

}  // namespace agent_harness::session
