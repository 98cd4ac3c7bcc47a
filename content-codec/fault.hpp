// The faults of CBOR reading and canonical writing.
//
// `Fault` is what every CBOR reader of the system returns: the generic decoder of the canonical
// check and the typed record readers alike. Its text is the kind's name followed by its details:
// `Eof`, `Mismatch { expect_major: 0, byte: 28 }`, `TypeMismatch { name: "CBOR tag", byte: 1 }`,
// `Msg("Duplicate map key")`. `WriteFault` is the failure of a canonical writer, printed the same
// way: `Msg("Float must be a finite number, not Infinity or NaN")`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace content_codec {

// Kinds in their fixed order.
enum class FaultKind : std::uint8_t {
  Msg,
  Read,
  Eof,
  Mismatch,
  TypeMismatch,
  CastOverflow,
  Overflow,
  RequireBorrowed,
  RequireLength,
  InvalidUtf8,
  Unsupported,
  DepthLimit,
  TrailingData,
  IndefiniteSize,
};

struct Fault {
  FaultKind kind = FaultKind::Eof;
  // Msg, Read and CastOverflow: the message. TypeMismatch, Overflow, RequireBorrowed and
  // RequireLength: the name.
  std::string text_detail;
  std::uint64_t expect_major = 0;  // Mismatch
  std::uint8_t byte = 0;           // Mismatch, TypeMismatch, Unsupported
  std::uint64_t expect = 0;        // RequireLength
  std::uint64_t value = 0;         // RequireLength
  std::size_t valid_up_to = 0;     // InvalidUtf8: length of the valid prefix
  std::optional<std::uint8_t> error_len;  // InvalidUtf8: length of the invalid sequence, if known

  static Fault msg(std::string message);
  static Fault eof() { return {FaultKind::Eof}; }
  static Fault mismatch(std::uint64_t expect_major, std::uint8_t byte);
  static Fault type_mismatch(std::string name, std::uint8_t byte);
  static Fault unsupported(std::uint8_t byte);
  static Fault invalid_utf8(std::size_t valid_up_to, std::optional<std::uint8_t> error_len);
  static Fault depth_limit() { return {FaultKind::DepthLimit}; }
  static Fault trailing_data() { return {FaultKind::TrailingData}; }
  static Fault indefinite_size() { return {FaultKind::IndefiniteSize}; }

  std::string text() const;
  friend bool operator==(const Fault&, const Fault&) = default;
};

std::string_view fault_kind_name(FaultKind kind);

// A string in the quoted form of fault details: double quotes, with backslash escapes for the
// double quote, the backslash and control characters.
std::string quote_detail(std::string_view s);

struct WriteFault {
  enum class Kind : std::uint8_t { Msg, Write } kind = Kind::Msg;
  std::string message;

  static WriteFault msg(std::string message) { return {Kind::Msg, std::move(message)}; }
  // Msg("...") or Write(...).
  std::string text() const;
  friend bool operator==(const WriteFault&, const WriteFault&) = default;
};

inline constexpr std::string_view kStructKeyFault = "Struct key cannot be serialized.";
inline constexpr std::string_view kStructValueFault = "Struct value cannot be serialized.";
inline constexpr std::string_view kMapKeyFault = "Map key cannot be serialized.";
inline constexpr std::string_view kNonFiniteFault = "Float must be a finite number, not Infinity or NaN";

}  // namespace content_codec
