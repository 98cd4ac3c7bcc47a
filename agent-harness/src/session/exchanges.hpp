// Provider exchanges and their adjudication: which events reached a model, and for every model
// reply whether it awaits adjudication, carries assistant text, and which verdict and control
// outcome it received. The recording operations of replies and their adjudication, and the
// verifier cases of the records they append, live in exchanges.cpp.
#pragma once

#include <map>
#include <optional>
#include <string_view>

#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/harness_error.hpp"

namespace agent_harness::session {

class Session;

struct Exchanges {
  content_codec::CidSet dispatched_events;
  content_codec::CidSet pending_replies;
  content_codec::CidSet recorded_replies;
  content_codec::CidSet replies_with_text;
  std::map<content_codec::Cid, agent_frame::event::VerdictClass> verdicts;
  std::map<content_codec::Cid, codec::ControlOutcome> outcomes;
  std::optional<content_codec::Cid> current_reply;
};

// A model observation of the reply bytes, parented on the events of the request's projection;
// Access "reply has no admitted request" for a request this session did not record.
HarnessResult<content_codec::Cid> record_reply(Session& s, const content_codec::Cid& request,
                                               content_codec::ByteView bytes);
// The assistant envelope of `text` as a model observation of a pending reply without text.
HarnessResult<content_codec::Cid> record_model_message(Session& s, const content_codec::Cid& reply,
                                                       std::string_view text);
HarnessResult<void> record_verdict(Session& s, const content_codec::Cid& reply, agent_frame::event::VerdictClass verdict);
HarnessResult<void> record_failure(Session& s, const content_codec::Cid& reply, std::string_view error);
// `outcome` is read first (exact words; "tool_dispatch" is refused), then the reply looked up.
HarnessResult<void> record_outcome(Session& s, const content_codec::Cid& reply, std::string_view outcome,
                                   std::string_view delivered);

// The compact JSON of {"content": text, "role": "assistant"}.
std::string assistant_envelope(std::string_view text);

HarnessResult<void> verify_record(Session& s, const codec::journal::Reply& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::ModelMessage& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::Verdict& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::Failure& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::Outcome& r);

}  // namespace agent_harness::session
