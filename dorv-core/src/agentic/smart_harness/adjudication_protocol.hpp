// The built-in adjudication protocol: a TOML text that is part of the program, giving the
// limits and the three model-facing texts of the adjudication calls. It is parsed at every
// call; nothing is cached. A built-in text that does not read is a fault of the program.
#pragma once

#include <string_view>

#include "dorv-core/src/config/adjudication_settings.hpp"

namespace dorv_core::agentic::smart_harness {

// The protocol's text (2590 bytes of ASCII).
std::string_view bundled_adjudication_protocol();

// The adjudication settings the protocol gives: its seven limits and three texts, no
// system instruction (the empty string), composition off with 262144 bytes. Throws
// std::logic_error, "bundled adjudication protocol is valid TOML: ..." when the built-in
// text does not read.
config::AdjudicationSettings bundled_adjudication_defaults();
inline config::AdjudicationSettings builtin_adjudication_defaults() { return bundled_adjudication_defaults(); }

}  // namespace dorv_core::agentic::smart_harness
