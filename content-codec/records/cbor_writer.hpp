// Writing primitives of canonical records: item heads, texts, links, lists and maps collected
// out of order. Everything written here passes the canonical check unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content-codec/bytes.hpp"
#include "content-codec/cid.hpp"
#include "content-codec/records/cbor_major.hpp"
#include "content-codec/records/reader_error.hpp"
#include "platform/json/json.hpp"

namespace content_codec::records {

using content_codec::Bytes;
using content_codec::ByteView;
using content_codec::Cid;
using content_codec::CidSet;

// The shortest head for a 32-bit argument (at most the four-byte form).
void write_cbor_header(std::uint8_t major, std::uint32_t arg, Bytes& out);
// The shortest head for a 64-bit argument (the eight-byte form from 2^32 on).
void write_cbor_header_u64(std::uint8_t major, std::uint64_t arg, Bytes& out);
void write_text(std::string_view text, Bytes& out);
void write_byte_string(ByteView bytes, Bytes& out);
void write_u64(std::uint64_t value, Bytes& out);
void write_bool(bool value, Bytes& out);
void write_null(Bytes& out);
// Tag 42 over a byte string of 0x00 and the identifier's binary form.
void write_link(const Cid& cid, Bytes& out);
// Major-type-4 head for the number of links, then each link in order.
void write_link_list(const std::vector<Cid>& cids, Bytes& out);
// Major-type-4 head, then each link in identifier order.
void write_cid_set(const CidSet& cids, Bytes& out);
// A JSON value as canonical DAG-CBOR (objects closed with write_map_header). Fails only on a
// non-finite float, with Msg "Float must be a finite number, not Infinity or NaN".
WriteResult write_json_value(const json::Value& value, Bytes& out);

// Elements of a list collected before their number was known.
struct ListScratch {
  Bytes bytes;
  std::uint64_t count = 0;
};
// Closes a list. With no scratch (the head was written before the elements) it writes nothing;
// otherwise it appends the array head for the collected count and the collected bytes, and
// releases the scratch.
void write_array_header(Bytes& out, ListScratch* collected);
// Closes a map whose entries (each a key and its value) were collected: appends the map head for
// their number, then the entries sorted bytewise over their whole bytes (a proper prefix first).
void write_map_header(Bytes& out, std::vector<Bytes> entries);

// A new byte string holding the identifier's binary form.
Bytes cid_to_bytes(const Cid& cid);

// Appends `text` as a quoted JSON string: \" and \\, \b \t \n \f \r, \u00xx (lower-case hex) for
// other bytes below 0x20, every other byte unchanged.
void write_json_string(std::string& out, std::string_view text);

// The first byte string followed by the second.
Bytes concat_strings(ByteView a, ByteView b);

}  // namespace content_codec::records
