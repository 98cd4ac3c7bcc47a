// Request templates: the exact request bytes rebuilt from a stored projection, its template (the
// request body with its message array emptied, kept as raw material) and the retained material
// of its entries. A pure function of the store: no journal record, no session state.
#pragma once

#include <string>

#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "agent-harness/src/store/frame_store.hpp"

namespace agent_harness::render {

// The four renderer names.
inline constexpr std::string_view kOpenAiRenderer = "openai-messages-v1";
inline constexpr std::string_view kAnthropicRenderer = "anthropic-messages-v1";
inline constexpr std::string_view kResponsesRenderer = "responses-messages-v1";
inline constexpr std::string_view kJsonRenderer = "json-messages-v1";

// The request as compact JSON text: the template with its message field set to the rendered
// messages (and "system" or "instructions" set or removed by the renderer).
HarnessResult<std::string> render_request_template(const codec::Projection& projection,
                                                   const store::FrameStore& store);

}  // namespace agent_harness::render
