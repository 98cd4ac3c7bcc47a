// The coder's error type: ten variants, each shown by its display text, which is also the message
// that reaches Python. The prompt builder produces `Workspace` and `Io`; the others are part of
// the protocol's vocabulary.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

namespace dorv_coder {

struct CoderError {
  enum class Kind {
    Workspace,          // "workspace error: {text}"
    PromptTooLarge,     // "prompt too large: {size} chars > cap {cap}"
    EmissionMalformed,  // "emission malformed: {text}"
    FileWrite,          // "file write failed: {text}"
    EmptyEmission,      // "file write failed: empty emission for '{text}'"
    LooksLikeDiff,      // "file write failed: emission for '{text}' looks like a diff, not a whole file"
    LeakedFileMarker,   // "file write failed: emission for '{text}' still begins with a leaked FILE: marker"
    Inference,          // "inference: {text}"
    CapabilityDenied,   // "capability denied: {name} does not permit '{text}'"
    Io,                 // "io: {text}" (a system error's text)
  };
  Kind kind = Kind::Workspace;
  std::string text;
  std::string name;                // CapabilityDenied: the fixed name
  std::size_t size = 0, cap = 0;   // PromptTooLarge

  static CoderError workspace(std::string text) { return {Kind::Workspace, std::move(text)}; }
  std::string display() const;
};

}  // namespace dorv_coder
