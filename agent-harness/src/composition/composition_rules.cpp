/*
 * Implements the composition rules shared by several record checks: proving that a stored view is
 * made only of admitted, distinct, complete message occurrences that still render, finding the
 * accepted decision while it is current, and attributing a request's projection to a decision.
 * accepted_composition is the pivot that accepted_view, check_request_matches_composition and
 * differs_from_accepted start from. A decision stops being current as soon as the session's active
 * root, pin revision or context revision differs from the value recorded in it. Every function
 * takes the session by const reference and only reads it and its store.
 */
#include "agent-harness/src/composition/composition_rules.hpp"

#include "agent-frame/src/event/admission.hpp"
#include "agent-harness/src/codec/frame_record_readers.hpp"
#include "agent-harness/src/render/request_template.hpp"
#include "agent-harness/src/session/session.hpp"

namespace agent_harness::composition {

using content_codec::Cid;
namespace ev = agent_frame::event;

// Each entry is checked in turn and the first failure is returned. An empty view skips the loop
// and only has to render.
HarnessResult<codec::Projection> check_composition_sources(const session::Session& s, const Cid& view) {
  auto p = codec::decode_projection(s.store, view);
  if (!p) return p;
  content_codec::CidSet seen;
  for (const codec::Entry& e : p->entries) {
    auto admitted = s.events.find(e.event);
    if (admitted == s.events.end())
      return std::unexpected(HarnessError::integrity("composition source is not admitted"));
    auto node = codec::decode_event(s.store, e.event);
    if (!node) return std::unexpected(node.error());
    // Admission is run again with a resolver over the session's admitted events, so a stored node
    // that would not be admitted now fails as an integrity error.
    if (auto r = ev::admit_frame_event(node->payload, node->parents, session::admitted_resolver(s.events)); !r)
      return std::unexpected(HarnessError::integrity(r.error().fmt()));
    auto root = codec::decode_root(s.store, node->payload.root);
    if (!root) return std::unexpected(root.error());
    // The root's content is fetched only to prove it is in the store; the bytes are not used.
    if (auto r = s.store.get_source(root->content); !r) return std::unexpected(r.error());
    // The entry must carry the very node that was admitted, and its source must be that node's own
    // payload. seen.insert returns false for a second entry naming the same event, so entries [A,
    // A] fail at the second A.
    if (!(*node == admitted->second) || e.source != node->payload.payload || !seen.insert(e.event).second)
      return std::unexpected(HarnessError::integrity("composition substitutes or repeats an occurrence"));
    auto material = s.store.get_source(e.source);
    if (!material) return std::unexpected(material.error());
    // Only the full span [0, size) is accepted. For a 5-byte message, an end of 4 fails.
    if (e.span.start != 0 || e.span.end != material->size())
      return std::unexpected(HarnessError::integrity("composition requires complete message occurrences"));
  }
  // The view is rendered only to prove that it can be; the rendered output is discarded.
  if (auto r = render::render_request_template(*p, s.store); !r) return std::unexpected(r.error());
  return p;
}

// Returns null when no decision is accepted, when the accepted identifier has no recorded
// decision, or when root, pin revision or context revision has moved since the decision.
const codec::Decision* accepted_composition(const session::Session& s) {
  const auto& c = s.composition;
  if (!c.accepted_decision) return nullptr;
  auto it = c.decisions.find(*c.accepted_decision);
  if (it == c.decisions.end()) return nullptr;
  const codec::Decision& d = it->second;
  if (d.root != s.active_root || d.pin_revision != c.pin_revision || d.context_revision != s.context_revision)
    return nullptr;
  return &d;
}

// A current accepted decision without an `after` view is an integrity error, not a reason to fall
// back to the last request.
HarnessResult<Cid> accepted_view(const session::Session& s) {
  if (const codec::Decision* d = accepted_composition(s)) {
    if (!d->after) return std::unexpected(HarnessError::integrity("accepted composition has no view"));
    return *d->after;
  }
  if (!s.requests.last_request)
    return std::unexpected(HarnessError::proposal("composition requires a recorded request"));
  auto request = codec::decode_request_record(s.store, *s.requests.last_request);
  if (!request) return std::unexpected(request.error());
  return request->projection;
}

// There are three outcomes. With a current decision, a matching view gives its id and any other
// view is a proposal error. With a decision stale only in context revision, a matching view still
// gives its id. Otherwise the result is none, without an error.
HarnessResult<std::optional<Cid>> check_request_matches_composition(const session::Session& s, const Cid& projection) {
  const auto& c = s.composition;
  if (const codec::Decision* d = accepted_composition(s)) {
    if (d->after && *d->after == projection) return c.accepted_decision;
    return std::unexpected(HarnessError::proposal("request differs from accepted composition"));
  }
  if (c.accepted_decision) {
    auto it = c.decisions.find(*c.accepted_decision);
    if (it != c.decisions.end()) {
      const codec::Decision& d = it->second;
      // The context revision is not compared: a request repeating the accepted view stays
      // attributed to it while root and pins are unchanged.
      if (d.after && *d.after == projection && d.root == s.active_root && d.pin_revision == c.pin_revision)
        return c.accepted_decision;
    }
  }
  return std::nullopt;
}

// The recorded composition must equal the derived attribution exactly. Recording none where a
// decision is derived fails, and so does the reverse.
HarnessResult<void> check_request_binding(const session::Session& s, const codec::RequestRecord& request) {
  auto attributed = check_request_matches_composition(s, request.projection);
  if (!attributed) return std::unexpected(attributed.error());
  if (request.composition != *attributed)
    return std::unexpected(HarnessError::integrity("request composition binding mismatch"));
  return {};
}

// Gives true when there is no current decision or when it has no `after` view, so a projection can
// only fail to differ from a view that actually exists.
bool differs_from_accepted(const session::Session& s, const Cid& projection) {
  const codec::Decision* d = accepted_composition(s);
  return d == nullptr || !d->after || *d->after != projection;
}

}  // namespace agent_harness::composition
