/*
 * Reads and writes the JSON form of an Occurrence. Reading views the whole byte span as text and
 * parses it against one static description of the two fields. Writing builds the object by hand,
 * ordinal before call.
 */
#include "agent-harness/src/codec/occurrence.hpp"

#include "platform/json/record.hpp"

namespace agent_harness::codec {

namespace {
// Built once on first use and shared by every read. The ordinal goes through read_usize, and the
// call takes any JSON value.
const ::json::Record<Occurrence>& occurrence_record() {
  static const ::json::Record<Occurrence> record{
      "struct Occurrence",
      {::json::field("ordinal", &Occurrence::ordinal, &::json::read_usize), ::json::field("call", &Occurrence::call)}};
  return record;
}
}  // namespace

::json::Result<Occurrence> read_occurrence_json(std::span<const std::uint8_t> bytes) {
  return ::json::parse_record(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                              occurrence_record());
}

std::string write_occurrence_json(const Occurrence& occurrence) {
  std::string out;
  // 128 is only a starting capacity, and a larger call grows the string as needed.
  out.reserve(128);
  out += "{\"ordinal\":";
  out += std::to_string(occurrence.ordinal);
  out += ",\"call\":";
  ::json::write(out, occurrence.call);
  out += '}';
  return out;
}

}  // namespace agent_harness::codec
