/*
 * Appends canonical CBOR items to a caller's buffer. Maps are built by encoding each key and value
 * into its own buffer for write_map_header to sort and prefix. Lists of unknown length gather in a
 * ListScratch, and write_array_header later puts their head in front of them.
 */
#include "content-codec/records/cbor_writer.hpp"

#include <algorithm>
#include <cmath>

#include "content-codec/cbor_head.hpp"

namespace content_codec::records {

void write_cbor_header(std::uint8_t major, std::uint32_t arg, Bytes& out) { content_codec::append_head(out, major, arg); }
void write_cbor_header_u64(std::uint8_t major, std::uint64_t arg, Bytes& out) { content_codec::append_head(out, major, arg); }

void write_text(std::string_view text, Bytes& out) {
  content_codec::append_head(out, kMajorText, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

void write_byte_string(ByteView bytes, Bytes& out) {
  content_codec::append_head(out, kMajorBytes, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void write_u64(std::uint64_t value, Bytes& out) { content_codec::append_head(out, kMajorUnsigned, value); }
void write_bool(bool value, Bytes& out) { out.push_back(value ? 0xF5 : 0xF4); }
void write_null(Bytes& out) { out.push_back(0xF6); }
void write_link(const Cid& cid, Bytes& out) { content_codec::append_link(out, cid); }

void write_link_list(const std::vector<Cid>& cids, Bytes& out) {
  content_codec::append_head(out, kMajorArray, cids.size());
  for (const auto& c : cids) content_codec::append_link(out, c);
}

void write_cid_set(const CidSet& cids, Bytes& out) {
  content_codec::append_head(out, kMajorArray, cids.size());
  for (const auto& c : cids) content_codec::append_link(out, c);
}

WriteResult write_json_value(const json::Value& value, Bytes& out) {
  if (value.is_null()) {
    write_null(out);
  } else if (const bool* b = std::get_if<bool>(&value.v)) {
    write_bool(*b, out);
  } else if (const auto* u = std::get_if<std::uint64_t>(&value.v)) {
    write_u64(*u, out);
  } else if (const auto* i = std::get_if<std::int64_t>(&value.v)) {
    if (*i >= 0) {
      write_u64(static_cast<std::uint64_t>(*i), out);
    } else {
      // CBOR stores a negative n as -1 - n, and computing -(n + 1) cannot overflow: -1 gives 0,
      // -500 gives 499, and INT64_MIN gives 2^63 - 1.
      content_codec::append_head(out, kMajorNegative, static_cast<std::uint64_t>(-(*i + 1)));
    }
  } else if (const auto* d = std::get_if<double>(&value.v)) {
    // Checked before appending, so a rejected float adds no bytes.
    if (!std::isfinite(*d)) return std::unexpected(WriterError::msg(std::string(content_codec::kNonFiniteFault)));
    content_codec::append_float(out, *d);
  } else if (const auto* s = value.as_string()) {
    write_text(*s, out);
  } else if (const auto* a = value.as_array()) {
    // The size is known, so the head goes before the items; a failing item returns with the
    // earlier bytes left in out.
    content_codec::append_head(out, kMajorArray, a->size());
    for (const auto& item : *a) {
      if (auto w = write_json_value(item, out); !w) return w;
    }
  } else if (const auto* o = value.as_object()) {
    // Each member is encoded, key first, into its own buffer so the entries can be sorted by their
    // bytes; a failing member value is reported with the struct-value message, not its own error.
    std::vector<Bytes> entries;
    entries.reserve(o->size());
    for (const auto& [k, v] : *o) {
      Bytes entry;
      write_text(k, entry);
      if (auto w = write_json_value(v, entry); !w) {
        return std::unexpected(WriterError::msg(std::string(content_codec::kStructValueFault)));
      }
      entries.push_back(std::move(entry));
    }
    write_map_header(out, std::move(entries));
  }
  return {};
}

void write_array_header(Bytes& out, ListScratch* collected) {
  if (collected == nullptr) return;
  content_codec::append_head(out, kMajorArray, collected->count);
  out.insert(out.end(), collected->bytes.begin(), collected->bytes.end());
  // Swapping with an empty vector frees the storage, which clear() would keep; resetting the count
  // lets the scratch collect another list.
  Bytes().swap(collected->bytes);
  collected->count = 0;
}

void write_map_header(Bytes& out, std::vector<Bytes> entries) {
  // Byte vectors compare lexicographically and each entry opens with its key's length-bearing
  // head, so "b" (0x61 ...) sorts before "aa" (0x62 ...): shorter keys come first, and keys of
  // equal length sort bytewise.
  std::sort(entries.begin(), entries.end());
  content_codec::append_head(out, kMajorMap, entries.size());
  for (const auto& e : entries) out.insert(out.end(), e.begin(), e.end());
}

Bytes cid_to_bytes(const Cid& cid) { return cid.to_binary(); }

void write_json_string(std::string& out, std::string_view text) { json::write_string(out, text); }

Bytes concat_strings(ByteView a, ByteView b) {
  Bytes out;
  out.reserve(a.size() + b.size());
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace content_codec::records
