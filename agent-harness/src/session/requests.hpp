// Provider requests: recording the exact request before dispatch as a template plus a
// projection, rebuilt by a named renderer and committed by identifier; the replay of a recorded
// request; and the verifier cases of `projection` and `request` records with the state they
// keep: the recorded projections and requests, the latest request and the provider format.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {

class Session;

struct Requests {
  content_codec::CidSet recorded_requests;
  content_codec::CidSet recorded_projections;
  std::optional<content_codec::Cid> last_request;
  // Fixed by the first request whose format is not the composition context's.
  std::optional<std::string> provider_format;
};

// The format exempt from the provider-format rule.
inline constexpr std::string_view kCompositionContextFormat = "composition-context-v1";

struct RecordedRequest {
  content_codec::Cid request;
  content_codec::Cid projection;
  std::string bytes;
  std::optional<content_codec::Cid> composition;
};

// The body carries its own messages ("input" for the format "responses", else "messages": a
// string is one user message, an array the list); recorded unchanged by "json-messages-v1".
HarnessResult<RecordedRequest> record_request(Session& session, ::json::Value body, std::string_view format);
// The messages come apart and the renderer of "openai", "anthropic" or "responses" produces the
// wire messages; any other format is Integrity "unsupported provider renderer".
HarnessResult<RecordedRequest> record_rendered_request(Session& session, ::json::Value body, std::string_view format,
                                                       std::span<const ::json::Value> messages);
// The shared path. The stored projection is rendered before its `projection` record is appended,
// so a renderer refusal returns with the session live and no projection record appended.
HarnessResult<RecordedRequest> record_request_with_composition(Session& session, ::json::Value body,
                                                               std::string_view format, std::string_view field,
                                                               std::span<const ::json::Value> messages,
                                                               std::string_view renderer);
// The verified bytes of a request recorded in this session; Access "request is outside this
// session" for any other identifier.
HarnessResult<std::string> replay(const Session& session, const content_codec::Cid& request);

HarnessResult<void> verify_record(Session& s, const codec::journal::ProjectionUsed& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::Request& r);

}  // namespace agent_harness::session
