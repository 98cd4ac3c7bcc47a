/*
 * Builds, re-checks and admits elision units. mint_derivation hashes a source and its chosen range
 * into a fresh RawUnit. verify_unit_bytes later rehashes bytes it is given and compares both
 * identifiers with the unit's. admit_unit applies the shape rules to a decoded unit without
 * hashing anything. The RawUnit overload of verification goes through derivation(), so only the
 * five identity values take part in it.
 */
#include "agent-frame/src/event/units.hpp"

#include "content-codec/canonical.hpp"

namespace agent_frame::event {

std::expected<RawUnit, MintError> mint_derivation(DerivationOp op, content_codec::ByteView source,
                                                  std::uint64_t start, std::uint64_t end, const Cid& root) {
  // The op is checked first, so a Concise or Generate request fails as ClassNotImplemented even
  // when its span is also bad.
  if (op != DerivationOp::Elide)
    return std::unexpected(MintError{MintError::ClassNotImplemented{op, verification_class(op)}});
  // `>=` rejects both empty spans such as [5,5) and reversed ones such as [7,3). Because start <
  // end holds after this line, `end - start` below cannot wrap.
  if (start >= end) return std::unexpected(MintError{MintError::EmptySpan{start, end}});
  if (end > source.size()) return std::unexpected(MintError{MintError::SpanOutside{start, end, source.size()}});
  RawUnit unit;
  unit.op = DerivationOp::Elide;
  unit.source = content_codec::raw_cid(source);
  unit.span = {start, end};
  // The subspan is in bounds because start < end <= size. For example, a 10-byte source with span
  // [2,6) hashes bytes 2 to 5, four bytes in all.
  unit.elided = content_codec::raw_cid(source.subspan(start, end - start));
  unit.root = root;
  unit.depth = 0;
  unit.life = Lifecycle::Live;
  return unit;
}

std::expected<VerifiedRange, UnitVerifyError> verify_unit_bytes(const Derivation& unit,
                                                                content_codec::ByteView source) {
  const std::uint64_t len = source.size();
  Cid recomputed = content_codec::raw_cid(source);
  // The source hash is compared before the span, so bytes that do not match report SourceMismatch
  // even if the span would also overrun them.
  if (recomputed != unit.source)
    return std::unexpected(UnitVerifyError{UnitVerifyError::SourceMismatch{unit.source, recomputed, len}});
  const std::uint64_t start = unit.span.start, end = unit.span.end;
  // Unlike minting, start == end passes here and the elided identifier is compared against the
  // hash of zero bytes; only a reversed span or one past the end fails.
  if (end > len || end < start)
    return std::unexpected(UnitVerifyError{UnitVerifyError::SpanOutside{start, end, len}});
  Cid elided = content_codec::raw_cid(source.subspan(start, end - start));
  if (elided != unit.elided)
    return std::unexpected(UnitVerifyError{UnitVerifyError::Rederivation{unit.elided, elided, start, end}});
  // For span [2,6) over 10 bytes this gives length 4 and source_length 10, plus both recomputed
  // identifiers.
  return VerifiedRange{start, end, end - start, len, recomputed, elided};
}

std::expected<VerifiedRange, UnitVerifyError> verify_unit_bytes(const RawUnit& unit, content_codec::ByteView source) {
  return verify_unit_bytes(unit.derivation(), source);
}

std::expected<RawUnit, UnitAdmissionError> admit_unit(RawUnit unit) {
  if (unit.op != DerivationOp::Elide)
    return std::unexpected(
        UnitAdmissionError{UnitAdmissionError::NotAdmitted{unit.op, verification_class(unit.op)}});
  // Depth is checked after the op, so a non-elide unit reports NotAdmitted whatever its depth.
  if (unit.depth != 0)
    return std::unexpected(UnitAdmissionError{UnitAdmissionError::DepthMismatch{unit.depth, DerivationOp::Elide, 0}});
  if (unit.span.start >= unit.span.end)
    return std::unexpected(UnitAdmissionError{UnitAdmissionError::EmptySpan{unit.span.start, unit.span.end}});
  // Neither identifier is hashed here, so an admitted unit is not yet known to match any bytes;
  // verify_unit_bytes makes that check.
  return unit;
}

}  // namespace agent_frame::event
