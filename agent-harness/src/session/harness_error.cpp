/*
 * Maps each ErrorKind to a bare name and to a human-readable prefix, and renders a HarnessError
 * two ways: display joins the prefix to the message, and debug wraps the escaped message in the
 * kind name, either on one line or spread over three lines.
 */
#include "agent-harness/src/session/harness_error.hpp"

#include <fmt/format.h>

namespace agent_harness {

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Storage: return "Storage";
    case ErrorKind::Conflict: return "Conflict";
    case ErrorKind::Integrity: return "Integrity";
    case ErrorKind::Proposal: return "Proposal";
    case ErrorKind::Budget: return "Budget";
    case ErrorKind::Access: return "Access";
  }
  // Reached only for a value outside the listed enumerators, such as an integer cast to ErrorKind;
  // it falls back to the Storage name, as kind_prefix does below.
  return "Storage";
}

std::string_view kind_prefix(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Storage: return "frame storage: ";
    case ErrorKind::Conflict: return "run writer conflict: ";
    case ErrorKind::Integrity: return "frame integrity: ";
    case ErrorKind::Proposal: return "invalid proposal: ";
    case ErrorKind::Budget: return "harness budget exhausted: ";
    case ErrorKind::Access: return "frame access denied: ";
  }
  return "frame storage: ";
}

std::string HarnessError::display() const { return std::string(kind_prefix(kind)) + message; }

namespace {
// A string literal with the escapes of a debug rendering: \" \\ \n \r \t, \0, other controls
// as \u{..}; everything else unchanged.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
}  // namespace

std::string HarnessError::debug(bool alternate) const {
  // For Budget with message x, the alternate form is "Budget(", a newline, four spaces and
  // "\"x\",", then a newline and ")"; the plain form is Budget("x").
  if (alternate) return fmt::format("{}(\n    {},\n)", kind_name(kind), quoted(message));
  return fmt::format("{}({})", kind_name(kind), quoted(message));
}

}  // namespace agent_harness
