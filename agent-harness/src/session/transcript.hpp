// The conversation as the journal holds it: the transcript's events in conversation order, and
// the working message sequence of the current turn, whose last element is the last message.
#pragma once

#include <vector>

#include "content-codec/cid.hpp"

namespace agent_harness::session {

struct Transcript {
  std::vector<content_codec::Cid> transcript_events;
  std::vector<content_codec::Cid> view_events;
};

}  // namespace agent_harness::session
