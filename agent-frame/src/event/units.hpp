// Derivation units: minting an elision from source bytes, verifying a unit by re-deriving its
// selection from supplied bytes, and admitting a unit that was just decoded.
//
// Only elisions (op elide, verification class Rederive) are minted or admitted: the other ops
// have no check anyone could run. Minting and admission check before they hash anything.
#pragma once

#include <cstdint>
#include <expected>

#include "agent-frame/src/event/errors.hpp"
#include "agent-frame/src/event/records.hpp"
#include "content-codec/bytes.hpp"

namespace agent_frame::event {

// The result of a successful verification; the selected bytes are source[start..end).
struct VerifiedRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t length = 0;
  std::uint64_t source_length = 0;
  Cid source;
  Cid elided;
};

// A live, depth-0 unit over source[start..end) of the given root. MintError when the op is not
// elide, the span is empty or reversed, or it ends beyond the source (checked in that order).
std::expected<RawUnit, MintError> mint_derivation(DerivationOp op, content_codec::ByteView source,
                                                  std::uint64_t start, std::uint64_t end, const Cid& root);

// Re-derives the unit's claim from `source`: the source identifier, then the span within the
// bytes, then the elided identifier. Never SourceUnresolved. Op, depth, life and root are not read.
std::expected<VerifiedRange, UnitVerifyError> verify_unit_bytes(const RawUnit& unit, content_codec::ByteView source);
std::expected<VerifiedRange, UnitVerifyError> verify_unit_bytes(const Derivation& unit,
                                                                content_codec::ByteView source);

// Admission of a decoded unit: op elide, depth 0, a non-empty span; the unit comes back unchanged.
std::expected<RawUnit, UnitAdmissionError> admit_unit(RawUnit unit);

}  // namespace agent_frame::event
