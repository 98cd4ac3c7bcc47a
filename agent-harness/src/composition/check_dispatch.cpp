/*
 * Replays a recorded request and checks its commitment: the stored projection is rendered through
 * its template and the bytes must hash, as a raw identifier, to the recorded commitment and equal
 * the bytes stored under it. When the request names a composition, that decision is read first,
 * and every record it refers to must decode and render, and must agree with the submission carried
 * by its proposal event. Any failure returns the first error met.
 */
#include "agent-harness/src/composition/check_dispatch.hpp"

#include "agent-harness/src/codec/catalog_records.hpp"
#include "agent-harness/src/codec/frame_record_readers.hpp"
#include "agent-harness/src/codec/queue_records.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/render/request_template.hpp"
#include "agent-harness/src/session/session.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::composition {

using content_codec::Cid;

namespace {

// Reads and renders the projection `view` names; the bytes are not kept.
HarnessResult<void> render_view(const store::FrameStore& store, const Cid& view) {
  auto p = codec::decode_projection(store, view);
  if (!p) return std::unexpected(p.error());
  // Rendering is done only to surface its errors, such as an unsupported renderer or an unreadable
  // source.
  if (auto r = render::render_request_template(*p, store); !r) return std::unexpected(r.error());
  return {};
}

// Evaluates the expression once and returns its error from the enclosing function; the do-while
// makes it one statement, so the unbraced `if (d->pins)` further down guards the whole expansion.
#define DORV_TRY(expr)                                 \
  do {                                                 \
    if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
  } while (0)

// The composition a request is attributed to: an accepted version-1 decision for exactly this
// projection, whose submission, queued proposal, catalogs, views and elisions all read back.
HarnessResult<void> check_composition(const store::FrameStore& store, const codec::RequestRecord& request) {
  auto d = codec::decode_composition_decision(store, *request.composition);
  if (!d) return std::unexpected(d.error());
  // All four must hold: version 1, an accepted outcome, an `after` view present, and that view
  // equal to the request's projection.
  if (d->version != 1 || !std::holds_alternative<codec::verdict::Accepted>(d->outcome) || !d->after ||
      *d->after != request.projection)
    return std::unexpected(HarnessError::integrity("request names a refused or different composition"));
  auto catalog = codec::decode_catalog(store, d->catalog);
  if (!catalog) return std::unexpected(catalog.error());
  auto proposal = codec::decode_event(store, d->proposal);
  if (!proposal) return std::unexpected(proposal.error());
  // The proposal event's payload names the stored bytes of the encoded submission; codec errors
  // from decoding them are reported as integrity errors.
  auto material = store.get_source(proposal->payload.payload);
  if (!material) return std::unexpected(material.error());
  auto submission = codec::decode_submission(*material);
  if (!submission) return std::unexpected(integrity_from_codec_error(submission.error()));
  // The submission must name the same queued proposal, catalog and actor as the decision, and the
  // catalog's policy must equal the decision's.
  if (submission->queued != d->queued || submission->catalog != d->catalog || submission->actor != d->actor ||
      catalog->policy != d->policy)
    return std::unexpected(HarnessError::integrity("request composition attribution differs"));
  if (submission->queued) {
    auto queued = codec::decode_queued(store, *submission->queued);
    if (!queued) return std::unexpected(queued.error());
    auto offered = codec::decode_catalog(store, queued->catalog);
    if (!offered) return std::unexpected(offered.error());
    DORV_TRY(render_view(store, offered->before));
    DORV_TRY(render_view(store, offered->universe));
    auto actor = codec::decode_actor(store, submission->actor);
    if (!actor) return std::unexpected(actor.error());
    // The actor is compared by decoded value rather than by identifier.
    if (queued->proposal.changes != submission->proposal.changes || !(queued->actor == *actor))
      return std::unexpected(HarnessError::integrity("queued proposal differs from dispatched decision"));
  }
  // A catalog that continues an earlier one also needs the earlier catalog's universe to render.
  if (catalog->offered) {
    auto earlier = codec::decode_catalog(store, *catalog->offered);
    if (!earlier) return std::unexpected(earlier.error());
    DORV_TRY(render_view(store, earlier->universe));
  }
  // The remaining reads matter only for their failures; their values are discarded.
  DORV_TRY(codec::decode_actor(store, d->actor));
  DORV_TRY(codec::decode_composition_budget(store, d->policy));
  DORV_TRY(render_view(store, d->before));
  DORV_TRY(render_view(store, catalog->universe));
  if (d->pins) DORV_TRY(codec::decode_pins(store, *d->pins));
  for (const codec::Elision& e : d->elisions) DORV_TRY(session::verify_unit_record(store, e.unit));
  return {};
}

#undef DORV_TRY

}  // namespace

HarnessResult<std::string> check_dispatch(const store::FrameStore& store, const codec::RequestRecord& request) {
  // The composition is checked before rendering, so a faulty composition is reported even when the
  // bytes would match.
  if (request.composition)
    if (auto r = check_composition(store, request); !r) return std::unexpected(r.error());
  auto projection = codec::decode_projection(store, request.projection);
  if (!projection) return std::unexpected(projection.error());
  auto bytes = render::render_request_template(*projection, store);
  if (!bytes) return bytes;
  // The commitment must be the raw identifier of the rendered bytes; an identifier of the same
  // bytes under another codec differs and is refused.
  const Cid expected = content_codec::raw_cid(content_codec::as_bytes(*bytes));
  if (request.commitment != expected)
    return std::unexpected(HarnessError::integrity("request replay differs from dispatch commitment"));
  auto committed = store.get_source(request.commitment);
  if (!committed) return std::unexpected(committed.error());
  // Beyond the identifier match, the stored bytes must equal the rendering byte for byte.
  if (!std::ranges::equal(*committed, content_codec::as_bytes(*bytes)))
    return std::unexpected(HarnessError::integrity("request replay differs from dispatch commitment"));
  return bytes;
}

}  // namespace agent_harness::composition
