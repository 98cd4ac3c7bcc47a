// Event admission: the one structural check every path into the frame applies.
//
// An event is checked against the events it names as parents and as derivation sources: sources
// must be parents, every parent must resolve to an admitted event whose own id it is, the kind's
// origin and source rules must hold, and the declared depth must be the implied one, which is
// bounded at one. Material bytes, payload, root, seq and an elision's unit are not looked at;
// the elision check (verify_elision) is separate.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>

#include "agent-frame/src/event/errors.hpp"
#include "agent-frame/src/event/records.hpp"
#include "agent-frame/src/event/units.hpp"

namespace agent_frame::event {

// Maps a parent identifier to an admitted event node, or to nullptr when it knows none.
using Resolver = std::function<const EventNode*(const Cid&)>;
// Resolved parents: event id to the admitted node found for it.
using ResolvedParents = std::map<Cid, const EventNode*>;

// The rules in their order; gives the implied depth, which equals the body's declared depth.
std::expected<std::uint32_t, EventError> admit_frame_event(const EventBody& body, const CidSet& parents,
                                                           const Resolver& resolve);
// The same rules; gives the admitted node {payload: body, parents}.
std::expected<EventNode, EventError> admit(EventBody body, CidSet parents, const Resolver& resolve);

// The resolved parent named by the body's one derivation source; Invalid "operation requires
// exactly one derivation source" unless the body has exactly one. The source must have been
// resolved (the caller checked sources within parents); a missing one is an internal fault.
std::expected<const EventNode*, EventError> single_derivation_source(const EventBody& body,
                                                                     const ResolvedParents& resolved);

// Checks an admitted elision event against its unit, its source event and that event's
// material bytes; gives the verified range.
std::expected<VerifiedRange, EventError> verify_elision(const EventNode& event, const RawUnit& unit,
                                                        const EventNode& source, content_codec::ByteView material);

}  // namespace agent_frame::event
