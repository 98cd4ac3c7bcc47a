/*
 * Decides whether an event body with a given parent set may enter the frame, and separately checks
 * an admitted elision against its unit and source material. admit_frame_event applies the numbered
 * rules in order and stops at the first failure; admit wraps it to build the node, and
 * single_derivation_source serves the single-source kinds. Parents come from the caller's resolver
 * and are re-identified, so the resolved map holds only nodes whose computed id equals their key.
 */
#include "agent-frame/src/event/admission.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "agent-frame/src/event/encode.hpp"

namespace agent_frame::event {

namespace {

// Invalid keeps a string_view, so the text must outlive the error; the rule constants passed here
// have static storage.
EventError invalid(std::string_view message) { return EventError{EventError::Invalid{message}}; }

// Saturating increment: 4294967295 stays 4294967295 instead of wrapping to 0, which would slip
// under the bound of one.
std::uint32_t one_more(std::uint32_t g) {
  return g == std::numeric_limits<std::uint32_t>::max() ? g : g + 1;
}

}  // namespace

std::expected<const EventNode*, EventError> single_derivation_source(const EventBody& body,
                                                                     const ResolvedParents& resolved) {
  if (body.sources.size() != 1) return std::unexpected(invalid(rule::kOneSource));
  auto it = resolved.find(*body.sources.begin());
  // Cannot be reached after admit_frame_event's rules 1 and 2; it is thrown, not returned as an
  // EventError.
  if (it == resolved.end() || it->second == nullptr) throw std::logic_error("no entry found for key");
  return it->second;
}

std::expected<std::uint32_t, EventError> admit_frame_event(const EventBody& body, const CidSet& parents,
                                                           const Resolver& resolve) {
  // 1. Sources within parents.
  if (!std::includes(parents.begin(), parents.end(), body.sources.begin(), body.sources.end()))
    return std::unexpected(invalid(rule::kSourcesWithinParents));

  // 2. Resolve every parent, in identifier order, and re-identify what the resolver gave.
  ResolvedParents resolved;
  // Set order is identifier order and the first failure returns, so among several unknown parents
  // the smallest one is reported.
  for (const Cid& parent : parents) {
    const EventNode* node = resolve ? resolve(parent) : nullptr;
    if (node == nullptr) return std::unexpected(EventError{EventError::Unauthorized{parent}});
    auto id = event_id(*node);
    if (!id) return std::unexpected(codec_error_to_event_error(std::move(id.error())));
    if (*id != parent) return std::unexpected(EventError{EventError::ResolvesTo{parent, *id}});
    resolved.emplace(parent, node);
  }

  // 3. The deepest source.
  std::uint32_t g = 0;
  // at() cannot miss, because each source is a parent and each parent was resolved. With no
  // sources g stays 0.
  for (const Cid& s : body.sources) g = std::max(g, resolved.at(s)->payload.depth);

  // 4. The rule of the kind.
  std::uint32_t implied = 0;
  // Cases follow the alternative order of EventKind, so reordering that variant changes which rule
  // a kind gets.
  switch (body.kind.index()) {
    case 0: {  // observation
      if (body.origin == Origin::Harness || !body.sources.empty())
        return std::unexpected(invalid(rule::kObservation));
      if (body.depth != 0) return std::unexpected(EventError{EventError::DepthMismatch{body.depth, 0}});
      return 0;
    }
    case 1:  // intervention
      if (body.origin != Origin::Harness) return std::unexpected(invalid(rule::kHarnessOrigin));
      // No sources gives depth 1; a depth-1 source gives 2, which fails the bound.
      implied = one_more(g);
      break;
    case 2: {  // verdict
      if (body.origin != Origin::Harness) return std::unexpected(invalid(rule::kHarnessOrigin));
      auto source = single_derivation_source(body, resolved);
      if (!source) return std::unexpected(std::move(source.error()));
      const EventBody& s = (*source)->payload;
      // The one source is already a parent, so a single parent means parent and source are the
      // same event.
      if (parents.size() != 1 || s.origin != Origin::Model || !std::holds_alternative<Observation>(s.kind))
        return std::unexpected(invalid(rule::kVerdictParent));
      implied = one_more(g);
      break;
    }
    default: {  // retrieval, elision
      auto source = single_derivation_source(body, resolved);
      if (!source) return std::unexpected(std::move(source.error()));
      if (body.origin != (*source)->payload.origin) return std::unexpected(invalid(rule::kPreserveOrigin));
      implied = g;
      break;
    }
  }

  // 5. The bound of one.
  if (implied > 1) return std::unexpected(EventError{EventError::DepthBound{implied}});
  // 6. The declared depth.
  if (body.depth != implied) return std::unexpected(EventError{EventError::DepthMismatch{body.depth, implied}});
  return implied;
}

// The depth is dropped because it equals body.depth; body and parents move into the node only
// after every rule passes.
std::expected<EventNode, EventError> admit(EventBody body, CidSet parents, const Resolver& resolve) {
  auto depth = admit_frame_event(body, parents, resolve);
  if (!depth) return std::unexpected(std::move(depth.error()));
  return EventNode{std::move(body), std::move(parents)};
}

std::expected<VerifiedRange, EventError> verify_elision(const EventNode& event, const RawUnit& unit,
                                                        const EventNode& source, content_codec::ByteView material) {
  const EventBody& body = event.payload;
  const Elision* kind = std::get_if<Elision>(&body.kind);
  if (kind == nullptr) return std::unexpected(invalid(rule::kNotElision));
  auto uid = unit_id(unit);
  if (!uid) return std::unexpected(codec_error_to_event_error(std::move(uid.error())));
  if (*uid != kind->unit || unit.root != body.root) return std::unexpected(invalid(rule::kElisionMismatch));
  auto sid = event_id(source);
  if (!sid) return std::unexpected(codec_error_to_event_error(std::move(sid.error())));
  // The source's event id must be among the elision's sources, and its payload must be the unit's
  // declared source.
  if (!body.sources.contains(*sid) || source.payload.payload != unit.source)
    return std::unexpected(invalid(rule::kElisionMismatch));
  auto range = verify_unit_bytes(unit, material);
  // Wrapped as the UnitVerifyError alternative, so the display text carries no "invalid event"
  // prefix.
  if (!range) return std::unexpected(EventError{std::move(range.error())});
  return *range;
}

}  // namespace agent_frame::event
