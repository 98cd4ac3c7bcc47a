/*
 * Renders Fault and WriteFault values as fixed debug-style texts: a kind name, then the fields
 * that kind uses, with text fields quoted through text::debug_quoted. The named constructors set
 * the kind and only those fields. Fault::text picks one output shape per kind. WriteFault::text
 * prints a Write message bare and any other message quoted as Msg.
 */
#include "content-codec/fault.hpp"
#include "platform/text/debug_quote.hpp"

#include <fmt/format.h>

namespace content_codec {

std::string_view fault_kind_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::Msg: return "Msg";
    case FaultKind::Read: return "Read";
    case FaultKind::Eof: return "Eof";
    case FaultKind::Mismatch: return "Mismatch";
    case FaultKind::TypeMismatch: return "TypeMismatch";
    case FaultKind::CastOverflow: return "CastOverflow";
    case FaultKind::Overflow: return "Overflow";
    case FaultKind::RequireBorrowed: return "RequireBorrowed";
    case FaultKind::RequireLength: return "RequireLength";
    case FaultKind::InvalidUtf8: return "InvalidUtf8";
    case FaultKind::Unsupported: return "Unsupported";
    case FaultKind::DepthLimit: return "DepthLimit";
    case FaultKind::TrailingData: return "TrailingData";
    case FaultKind::IndefiniteSize: return "IndefiniteSize";
  }
  // Reached only for a value outside the enumerators.
  return "Msg";
}

std::string quote_detail(std::string_view s) { return text::debug_quoted(s); }

Fault Fault::msg(std::string message) {
  Fault f{FaultKind::Msg};
  f.text_detail = std::move(message);
  return f;
}

Fault Fault::mismatch(std::uint64_t expect_major, std::uint8_t byte) {
  Fault f{FaultKind::Mismatch};
  f.expect_major = expect_major;
  f.byte = byte;
  return f;
}

Fault Fault::type_mismatch(std::string name, std::uint8_t byte) {
  Fault f{FaultKind::TypeMismatch};
  f.text_detail = std::move(name);
  f.byte = byte;
  return f;
}

Fault Fault::unsupported(std::uint8_t byte) {
  Fault f{FaultKind::Unsupported};
  f.byte = byte;
  return f;
}

Fault Fault::invalid_utf8(std::size_t valid_up_to, std::optional<std::uint8_t> error_len) {
  Fault f{FaultKind::InvalidUtf8};
  f.valid_up_to = valid_up_to;
  f.error_len = error_len;
  return f;
}

std::string Fault::text() const {
  const std::string_view name = fault_kind_name(kind);
  switch (kind) {
    case FaultKind::Msg:
    case FaultKind::Read:
    case FaultKind::CastOverflow:
      // Msg, Read and CastOverflow share the shape Name("detail"), e.g. Msg("m").
      return fmt::format("{}({})", name, quote_detail(text_detail));
    case FaultKind::Mismatch:
      // Doubled braces print literal braces in fmt; for example, Mismatch { expect_major: 5, byte:
      // 96 }.
      return fmt::format("Mismatch {{ expect_major: {}, byte: {} }}", expect_major, byte);
    case FaultKind::TypeMismatch:
      return fmt::format("TypeMismatch {{ name: {}, byte: {} }}", quote_detail(text_detail), byte);
    case FaultKind::Overflow:
    case FaultKind::RequireBorrowed:
      return fmt::format("{} {{ name: {} }}", name, quote_detail(text_detail));
    case FaultKind::RequireLength:
      return fmt::format("RequireLength {{ name: {}, expect: {}, value: {} }}", quote_detail(text_detail), expect,
                         value);
    case FaultKind::InvalidUtf8:
      // error_len prints as Some(n) when set and as None otherwise.
      return fmt::format("InvalidUtf8(Utf8Error {{ valid_up_to: {}, error_len: {} }})", valid_up_to,
                         error_len ? fmt::format("Some({})", *error_len) : std::string("None"));
    case FaultKind::Unsupported:
      return fmt::format("Unsupported {{ byte: {} }}", byte);
    case FaultKind::Eof:
    case FaultKind::DepthLimit:
    case FaultKind::TrailingData:
    case FaultKind::IndefiniteSize:
      return std::string(name);
  }
  return std::string(name);
}

std::string WriteFault::text() const {
  // A Write message is inserted without quoting, unlike Msg.
  if (kind == Kind::Write) return fmt::format("Write({})", message);
  return fmt::format("Msg({})", quote_detail(message));
}

}  // namespace content_codec
