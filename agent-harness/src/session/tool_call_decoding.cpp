/*
 * Decodes the field map of a `tool_call` journal record from the reader with default field
 * options, returning the first read fault unchanged.
 */
#include "agent-harness/src/session/tool_call_decoding.hpp"

namespace agent_harness::session {

codec::ReadResult<codec::journal::ToolCall> decode_tool_call_record(codec::Reader& reader) {
  codec::journal::ToolCall record;
  if (auto ok = codec::read_value(reader, record, codec::FieldOptions{}); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return record;
}

}  // namespace agent_harness::session
