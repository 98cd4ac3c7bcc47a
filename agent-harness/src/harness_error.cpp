/*
 * Maps each error kind to its name and display prefix, and builds the two text forms of an error:
 * display joins the prefix and the message, while debug wraps the quoted message in the kind's
 * name.
 */
#include "agent-harness/src/harness_error.hpp"

#include <fmt/format.h>

#include "platform/text/debug_quote.hpp"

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
  // Reached only for a value outside the enumerators, which then reads as Storage.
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
  // Same fallback as kind_name: an out-of-range kind displays with the storage prefix.
  return "frame storage: ";
}

std::string HarnessError::display() const { return std::string(kind_prefix(kind)) + message; }


std::string HarnessError::debug(bool alternate) const {
  // The alternate form puts the quoted message on its own line, indented four spaces and followed
  // by a trailing comma.
  if (alternate) return fmt::format("{}(\n    {},\n)", kind_name(kind), text::debug_quoted(message));
  return fmt::format("{}({})", kind_name(kind), text::debug_quoted(message));
}

}  // namespace agent_harness
