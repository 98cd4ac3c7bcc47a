/*
 * Renders each failure variant to its fixed display text. Every fmt visits its variant with one
 * lambda per alternative, so a new alternative without a matching lambda fails to compile.
 * EventError forwards codec and unit-verification failures to their own texts, so those appear
 * without the "invalid event:" prefix that the Invalid rules carry.
 */
#include "agent-frame/src/event/errors.hpp"

#include <fmt/format.h>

namespace agent_frame::event {

namespace {
// Merges the call operators of several lambdas into one visitor for std::visit.
template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};
// Deduction guide so Overload{lambdas...} takes its bases from the lambdas without naming their
// types.
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

// Shows both identifiers in their string form, declared first, for the mismatch texts.
std::string pair(const Cid& declared, const Cid& recomputed) {
  return fmt::format("declared {}, recomputed {}", declared.to_string(), recomputed.to_string());
}
}  // namespace

std::string MintError::fmt() const {
  return std::visit(
      Overload{
          [](const ClassNotImplemented& e) {
            return fmt::format(
                "v0 mints elision only: `{}` has verification class `{}`, which has no implementation and no "
                "calibrated threshold. Minting it would produce a unit whose check nobody can run.",
                printed_name(e.op), printed_name(e.cls));
          },
          [](const SpanOutside& e) {
            // Spans print half-open: [1, 9) against a 3-byte source reads "span [1, 9) does not
            // lie within a source of 3 bytes".
            return fmt::format("span [{}, {}) does not lie within a source of {} bytes", e.start, e.end, e.source_len);
          },
          [](const EmptySpan& e) {
            // Also reached for reversed spans such as [7, 2), which minting counts as covering no
            // bytes.
            return fmt::format("span [{}, {}) covers no bytes: a unit that addresses nothing cannot be re-derived",
                               e.start, e.end);
          },
      },
      v);
}

std::string UnitVerifyError::fmt() const {
  return std::visit(
      Overload{
          [](const SourceMismatch& e) {
            return fmt::format(
                "source mismatch ({}) over {} supplied bytes: this is not the material the unit was derived from",
                pair(e.declared, e.recomputed), e.supplied_len);
          },
          [](const SpanOutside& e) {
            return fmt::format(
                "span [{}, {}) does not lie within a source of {} bytes: the address does not resolve, so there is "
                "nothing to re-derive",
                e.start, e.end, e.source_len);
          },
          [](const Rederivation& e) {
            // The range prints as source[start..end] here, not in the bracket form used for spans.
            return fmt::format("re-derivation mismatch over source[{}..{}] ({})", e.start, e.end,
                               pair(e.declared, e.recomputed));
          },
          [](const SourceUnresolved& e) {
            return fmt::format("source {} could not be resolved: {}", e.source.to_string(), e.reason);
          },
      },
      v);
}

std::string UnitAdmissionError::fmt() const {
  return std::visit(
      Overload{
          [](const NotAdmitted& e) {
            return fmt::format(
                "decoded unit declares `{}` (verification class `{}`), which v0 does not admit: its check has no "
                "implementation, so the unit would be unverifiable evidence",
                printed_name(e.op), printed_name(e.cls));
          },
          [](const DepthMismatch& e) {
            // Names the op so the reader sees which derivation implied the depth, for example
            // declared 1 for Elide where 0 is implied.
            return fmt::format(
                "decoded unit declares depth {}, but `{}` over source material implies depth {}. This is the check "
                "that the earlier, generated reader of units skipped.",
                e.declared, printed_name(e.op), e.implied);
          },
          [](const EmptySpan& e) {
            return fmt::format("decoded unit's span [{}, {}) covers no bytes and so addresses nothing", e.start, e.end);
          },
      },
      v);
}

std::string EventError::fmt() const {
  return std::visit(
      Overload{
          [](const Unauthorized& e) {
            return fmt::format("event reference is absent or unauthorized: {}", e.reference.to_string());
          },
          [](const ResolvesTo& e) {
            return fmt::format("event reference {} resolves to {}", e.reference.to_string(), e.resolved.to_string());
          },
          [](const Invalid& e) { return fmt::format("invalid event: {}", e.message); },
          [](const DepthMismatch& e) {
            // Example: declared 1, implied 0 reads "event declares depth 1, but its derivation
            // implies 0".
            return fmt::format("event declares depth {}, but its derivation implies {}", e.declared, e.implied);
          },
          [](const DepthBound& e) {
            // A saturated depth prints in full, for example 4294967295 when a source sat at the
            // largest uint32.
            return fmt::format("event generation depth {} exceeds the bound of one", e.depth);
          },
          [](const content_codec::CodecError& e) { return e.text(); },
          [](const UnitVerifyError& e) { return e.fmt(); },
      },
      v);
}

// Moves the codec error into the CodecError alternative; box_event_error makes the same call.
EventError codec_error_to_event_error(content_codec::CodecError e) { return EventError{std::move(e)}; }

}  // namespace agent_frame::event
