// Generic encoding of a DagValue in the one canonical form.
#include <algorithm>
#include <cmath>

#include "content-codec/cbor_head.hpp"
#include "content-codec/dag_cbor.hpp"

namespace content_codec {

namespace {

// Declared ahead of ItemWriter so that list and map elements can recurse through it.
std::expected<void, WriteFault> encode_item(Bytes& out, const DagValue& value);

struct ItemWriter {
  Bytes& out;

  std::expected<void, WriteFault> operator()(DagNull) const {
    out.push_back(0xF6);
    return {};
  }
  std::expected<void, WriteFault> operator()(bool b) const {
    out.push_back(b ? 0xF5 : 0xF4);
    return {};
  }
  std::expected<void, WriteFault> operator()(const DagInteger& i) const {
    append_head(out, i.negative ? 1 : 0, i.magnitude);
    return {};
  }
  std::expected<void, WriteFault> operator()(double d) const {
    // NaN and infinities are refused rather than written.
    if (!std::isfinite(d)) return std::unexpected(WriteFault::msg(std::string(kNonFiniteFault)));
    append_float(out, d);
    return {};
  }
  std::expected<void, WriteFault> operator()(const std::string& s) const {
    append_head(out, 3, s.size());
    out.insert(out.end(), s.begin(), s.end());
    return {};
  }
  std::expected<void, WriteFault> operator()(const Bytes& b) const {
    append_head(out, 2, b.size());
    out.insert(out.end(), b.begin(), b.end());
    return {};
  }
  std::expected<void, WriteFault> operator()(const DagList& items) const {
    append_head(out, 4, items.size());
    for (const auto& item : items) {
      if (auto w = encode_item(out, item); !w) return w;
    }
    return {};
  }
  // Each entry is encoded on its own as key head, key bytes and value, then the entries are sorted
  // as byte strings. Since the head holds the key's length, shorter keys come first: "b" (0x61
  // 0x62) sorts before "aa" (0x62 0x61 0x61). A failure in any value is reported as
  // kStructValueFault.
  std::expected<void, WriteFault> operator()(const DagMap& entries) const {
    std::vector<Bytes> encoded;
    encoded.reserve(entries.size());
    for (const auto& [k, v] : entries) {
      Bytes entry;
      append_head(entry, 3, k.size());
      entry.insert(entry.end(), k.begin(), k.end());
      if (auto w = encode_item(entry, v); !w) return std::unexpected(WriteFault::msg(std::string(kStructValueFault)));
      encoded.push_back(std::move(entry));
    }
    std::sort(encoded.begin(), encoded.end());
    // The count head is written only after every entry encoded successfully, so a map failure adds
    // nothing to `out`.
    append_head(out, 5, encoded.size());
    for (const auto& e : encoded) out.insert(out.end(), e.begin(), e.end());
    return {};
  }
  std::expected<void, WriteFault> operator()(const Cid& cid) const {
    append_link(out, cid);
    return {};
  }
};

std::expected<void, WriteFault> encode_item(Bytes& out, const DagValue& value) {
  return std::visit(ItemWriter{out}, value.v);
}

}  // namespace

// Appends to the caller's buffer. A failure inside a list can leave bytes already written there.
std::expected<void, WriteFault> encode_dag_into(Bytes& out, const DagValue& value) { return encode_item(out, value); }

std::expected<Bytes, WriteFault> encode_dag(const DagValue& value) {
  Bytes out;
  if (auto w = encode_item(out, value); !w) return std::unexpected(std::move(w.error()));
  return out;
}

}  // namespace content_codec
