/*
 * Writes journal records and nodes to canonical bytes from the header's descriptions; a bare
 * record is written as a value with default field options.
 */
#include "agent-harness/src/codec/journal_records.hpp"

namespace agent_harness::codec {

WriteResult write_journal_record(const JournalRecord& record, Bytes& out) {
  return write_value(record, FieldOptions{}, out);
}

WriteResult write_journal_node(const JournalNode& node, Bytes& out) { return write_record(node, out); }

CodecResult<Bytes> encode_journal_node(const JournalNode& node) { return encode_record(node); }

}  // namespace agent_harness::codec
