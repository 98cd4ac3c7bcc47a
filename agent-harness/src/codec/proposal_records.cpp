/*
 * Entry points for decisions, submissions and embedded proposals. Decisions come from the store
 * through load_typed, and submissions come from given bytes through read_given_record.
 * read_proposal fills a default Proposal using default field options and passes any reader error
 * on unchanged.
 */
#include "agent-harness/src/codec/proposal_records.hpp"

namespace agent_harness::codec {

HarnessResult<Decision> decode_composition_decision(const store::RecordStore& store, const Cid& cid) {
  return load_typed<Decision>(store, cid);
}

CodecResult<Submission> decode_submission(ByteView bytes) { return read_given_record<Submission>(bytes); }

CodecResult<Bytes> encode_submission(const Submission& submission) { return encode_record(submission); }
CodecResult<Bytes> encode_composition_decision(const Decision& decision) { return encode_record(decision); }

ReadResult<Proposal> read_proposal(Reader& reader) {
  Proposal proposal;
  if (auto ok = read_value(reader, proposal, FieldOptions{}); !ok) return std::unexpected(std::move(ok.error()));
  return proposal;
}

WriteResult write_proposal(const Proposal& proposal, Bytes& out) { return write_record(proposal, out); }

}  // namespace agent_harness::codec
