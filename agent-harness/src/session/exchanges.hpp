// Provider exchanges and their adjudication: which requests were recorded, which events reached a
// model, and for every model reply whether it awaits adjudication, carries assistant text, and
// which verdict and control outcome it received. The verifier cases of the records that change
// this state live in exchanges.cpp.
#pragma once

#include <map>
#include <optional>

#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/harness_error.hpp"

namespace agent_harness::session {

class Session;

struct Exchanges {
  content_codec::CidSet recorded_requests;
  content_codec::CidSet dispatched_events;
  content_codec::CidSet pending_replies;
  content_codec::CidSet recorded_replies;
  content_codec::CidSet replies_with_text;
  std::map<content_codec::Cid, agent_frame::event::VerdictClass> verdicts;
  std::map<content_codec::Cid, codec::ControlOutcome> outcomes;
  std::optional<content_codec::Cid> current_reply;
};

HarnessResult<void> verify_record(Session& s, const codec::journal::Reply& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::Verdict& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::Failure& r);

}  // namespace agent_harness::session
