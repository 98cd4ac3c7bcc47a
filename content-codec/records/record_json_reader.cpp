/*
 * Reads a link from a JSON string, parsed by the raw or dag-cbor rules that the profile selects.
 */
#include "content-codec/records/record_json_reader.hpp"

namespace content_codec::records::detail {

json::Result<Cid> read_json_link(json::Reader& r, LinkProfile profile) {
  auto text = r.string("a string");
  if (!text) return std::unexpected(std::move(text.error()));
  auto cid = profile == LinkProfile::Raw ? content_codec::parse_raw_cid(*text) : content_codec::parse_dag_cbor_cid(*text);
  // A parse failure keeps the parser's own text as the JSON error message.
  if (!cid) return std::unexpected(r.fix(json::message(cid.error().text())));
  return *cid;
}

}  // namespace content_codec::records::detail
