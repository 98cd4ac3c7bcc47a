/*
 * Reads catalogs and catalog pages from the store through the shared typed loader, and writes them
 * to canonical bytes through the record descriptions declared in the header.
 */
#include "agent-harness/src/codec/catalog_records.hpp"

namespace agent_harness::codec {

HarnessResult<Catalog> decode_catalog(const store::RecordStore& store, const Cid& cid) {
  return load_typed<Catalog>(store, cid);
}
HarnessResult<Page> decode_catalog_page(const store::RecordStore& store, const Cid& cid) {
  return load_typed<Page>(store, cid);
}

CodecResult<Bytes> encode_catalog(const Catalog& catalog) { return encode_record(catalog); }
CodecResult<Bytes> encode_catalog_page(const Page& page) { return encode_record(page); }

}  // namespace agent_harness::codec
