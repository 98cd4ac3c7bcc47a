// The failures of the frame model: minting a unit, verifying a unit against bytes, admitting a
// decoded unit, and admitting an event. Plain values with fixed display texts; no causes.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "agent-frame/src/event/records.hpp"
#include "content-codec/codec_error.hpp"

namespace agent_frame::event {

// Failures of minting a unit: an op whose class has no implementation, a span outside the source,
// or a span that covers no bytes.
struct MintError {
  struct ClassNotImplemented {
    DerivationOp op;
    VerificationClass cls;
  };
  struct SpanOutside {
    // Half-open span bounds and the length of the source they were checked against.
    std::uint64_t start, end, source_len;
  };
  struct EmptySpan {
    std::uint64_t start, end;
  };
  std::variant<ClassNotImplemented, SpanOutside, EmptySpan> v;
  std::string fmt() const;
};

// Failures of checking a unit against supplied bytes; declared is the identifier the unit holds,
// recomputed the one taken from the bytes.
struct UnitVerifyError {
  struct SourceMismatch {
    Cid declared, recomputed;
    // Length of the bytes that failed to match, shown in the text.
    std::uint64_t supplied_len;
  };
  struct SpanOutside {
    std::uint64_t start, end, source_len;
  };
  struct Rederivation {
    Cid declared, recomputed;
    std::uint64_t start, end;
  };
  struct SourceUnresolved {
    Cid source;
    std::string reason;
  };
  std::variant<SourceMismatch, SpanOutside, Rederivation, SourceUnresolved> v;
  std::string fmt() const;
};

// Failures of admitting a decoded unit: an op that is not admitted, a declared depth other than
// the implied one, or an empty span.
struct UnitAdmissionError {
  struct NotAdmitted {
    DerivationOp op;
    VerificationClass cls;
  };
  struct DepthMismatch {
    std::uint32_t declared;
    DerivationOp op;
    std::uint32_t implied;
  };
  struct EmptySpan {
    std::uint64_t start, end;
  };
  std::variant<NotAdmitted, DepthMismatch, EmptySpan> v;
  std::string fmt() const;
};

// Failures of admitting an event; the codec and unit-verification alternatives carry the other
// layer's error as its own value.
struct EventError {
  struct Unauthorized {
    Cid reference;
  };
  struct ResolvesTo {
    Cid reference, resolved;
  };
  struct Invalid {
    std::string_view message;  // one of the fixed rule texts below
  };
  struct DepthMismatch {
    std::uint32_t declared, implied;
  };
  struct DepthBound {
    std::uint32_t depth;
  };
  std::variant<Unauthorized, ResolvesTo, Invalid, DepthMismatch, DepthBound, content_codec::CodecError,
               UnitVerifyError>
      v;
  std::string fmt() const;
};

// The rule texts of EventError::Invalid.
namespace rule {
// Tests compare these texts exactly, so rewording one changes displayed output and what those
// tests expect.
inline constexpr std::string_view kSourcesWithinParents = "derivation sources must also be causal parents";
inline constexpr std::string_view kObservation = "observations must be external and have no derivation sources";
inline constexpr std::string_view kHarnessOrigin = "generated interventions and verdicts must have harness origin";
inline constexpr std::string_view kVerdictParent = "a verdict must name exactly one model reply observation as its parent";
inline constexpr std::string_view kPreserveOrigin = "retrieval and elision must preserve source origin";
inline constexpr std::string_view kOneSource = "operation requires exactly one derivation source";
inline constexpr std::string_view kNotElision = "event is not an elision";
inline constexpr std::string_view kElisionMismatch = "elision unit, source, or root does not match the event";
}  // namespace rule

// EventError::Codec holding the codec failure.
EventError codec_error_to_event_error(content_codec::CodecError e);
// Same as codec_error_to_event_error, under another name.
inline EventError box_event_error(content_codec::CodecError e) { return codec_error_to_event_error(std::move(e)); }

}  // namespace agent_frame::event
