/*
 * Thin entry points for projections, pins and request records. Each reader forwards to load_typed
 * for its type, and each writer forwards to encode_record. All checking and byte layout therefore
 * come from the codec_record declarations.
 */
#include "agent-harness/src/codec/projection_records.hpp"

namespace agent_harness::codec {

HarnessResult<Projection> decode_projection(const store::RecordStore& store, const Cid& cid) {
  return load_typed<Projection>(store, cid);
}
HarnessResult<Pins> decode_pins(const store::RecordStore& store, const Cid& cid) { return load_typed<Pins>(store, cid); }
HarnessResult<RequestRecord> decode_request_record(const store::RecordStore& store, const Cid& cid) {
  return load_typed<RequestRecord>(store, cid);
}

CodecResult<Bytes> encode_projection(const Projection& projection) { return encode_record(projection); }
CodecResult<Bytes> encode_pins(const Pins& pins) { return encode_record(pins); }
CodecResult<Bytes> encode_request_record(const RequestRecord& record) { return encode_record(record); }

}  // namespace agent_harness::codec
