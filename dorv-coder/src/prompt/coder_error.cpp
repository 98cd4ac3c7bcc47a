/*
 * Renders a CoderError as its message text, choosing the template by kind. Only PromptTooLarge
 * uses size and cap, and only CapabilityDenied uses name.
 */
#include "dorv-coder/src/prompt/coder_error.hpp"

#include <fmt/format.h>

namespace dorv_coder {

std::string CoderError::display() const {
  switch (kind) {
    case Kind::Workspace: return fmt::format("workspace error: {}", text);
    case Kind::PromptTooLarge: return fmt::format("prompt too large: {} chars > cap {}", size, cap);
    case Kind::EmissionMalformed: return fmt::format("emission malformed: {}", text);
    case Kind::FileWrite: return fmt::format("file write failed: {}", text);
    case Kind::EmptyEmission: return fmt::format("file write failed: empty emission for '{}'", text);
    case Kind::LooksLikeDiff:
      return fmt::format("file write failed: emission for '{}' looks like a diff, not a whole file", text);
    case Kind::LeakedFileMarker:
      return fmt::format("file write failed: emission for '{}' still begins with a leaked FILE: marker", text);
    case Kind::Inference: return fmt::format("inference: {}", text);
    case Kind::CapabilityDenied: return fmt::format("capability denied: {} does not permit '{}'", name, text);
    case Kind::Io: return fmt::format("io: {}", text);
  }
  // Reached only for a kind outside the enum; the bare text is returned then.
  return text;
}

}  // namespace dorv_coder
