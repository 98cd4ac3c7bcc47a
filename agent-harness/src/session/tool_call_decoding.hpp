// Reading the fields map of a `tool_call` journal record: the invocation link and the slot change,
// an enumeration whose variants other than `started` carry their own field maps. The node decoder
// reaches it through the journal record's variant reader; it is callable on its own for a reader
// positioned on the fields map.
#pragma once

#include "agent-harness/src/codec/journal_records.hpp"

namespace agent_harness::session {

// One nesting level for the map; the record or the first fault.
codec::ReadResult<codec::journal::ToolCall> decode_tool_call_record(codec::Reader& reader);

}  // namespace agent_harness::session
