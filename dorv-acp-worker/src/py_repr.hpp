// Pieces of the reprs of the acp_worker classes.
#pragma once

#include <optional>
#include <string>

#include "platform/text/debug_quote.hpp"

namespace dorv_acp_worker::python_module {

// None, or Some("…") with the text quoted and escaped.
inline std::string debug_option(const std::optional<std::string>& value) {
  return value ? "Some(" + text::debug_quoted(*value) + ")" : std::string("None");
}

}  // namespace dorv_acp_worker::python_module
