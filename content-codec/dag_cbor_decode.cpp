// Generic decoding of one DAG-CBOR item into a DagValue.
#include <bit>
#include <cmath>

#include "content-codec/dag_cbor.hpp"
#include "platform/text/utf8.hpp"

namespace content_codec {

namespace {

// Reads one CBOR item from borrowed bytes by advancing pos_ toward end_. depth_left_ is a single
// budget shared by every nested call.
class Decoder {
 public:
  explicit Decoder(ByteView bytes) : pos_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  bool at_end() const { return pos_ == end_; }

  // Each item spends a level, and list and map spend one more through open(). A top-level array
  // holding one integer therefore uses three of the 256 levels, and each further nested array
  // costs two.
  std::expected<DagValue, Fault> item() {
    // Entering any item costs a level.
    if (depth_left_ == 0) return std::unexpected(Fault::depth_limit());
    --depth_left_;
    auto v = item_body();
    // The level is given back whether item_body succeeded or failed.
    ++depth_left_;
    return v;
  }

 private:
  std::expected<std::uint8_t, Fault> byte() {
    if (pos_ == end_) return std::unexpected(Fault::eof());
    return *pos_++;
  }

  std::expected<ByteView, Fault> take(std::uint64_t n) {
    // The remaining count is compared as uint64 before n is narrowed to size_t. A declared length
    // larger than the input thus gives Eof rather than moving the pointer past end_.
    if (static_cast<std::uint64_t>(end_ - pos_) < n) return std::unexpected(Fault::eof());
    ByteView v{pos_, static_cast<std::size_t>(n)};
    pos_ += n;
    return v;
  }

  // The argument for additional information 0..27; 28..30 are Mismatch, 31 IndefiniteSize.
  std::expected<std::uint64_t, Fault> argument(std::uint8_t head) {
    const std::uint8_t ai = head & 0x1F;
    if (ai < 24) return ai;
    if (ai == 31) return std::unexpected(Fault::indefinite_size());
    if (ai > 27) return std::unexpected(Fault::mismatch(head >> 5, head));
    // Additional info 24..27 selects 1, 2, 4 or 8 big-endian bytes. For example, head 0x19 has ai
    // 25, so n = 2, and the bytes 0x01 0xF4 give 500.
    const unsigned n = 1u << (ai - 24);
    auto b = take(n);
    if (!b) return std::unexpected(b.error());
    std::uint64_t v = 0;
    for (std::uint8_t x : *b) v = (v << 8) | x;
    return v;
  }

  std::expected<std::string, Fault> text_of(std::uint64_t len) {
    auto b = take(len);
    if (!b) return std::unexpected(b.error());
    std::string_view s = as_chars(*b);
    // A result from check_utf8 means the text is not valid UTF-8; its position fields are carried
    // into the fault.
    if (auto e = text::check_utf8(s)) return std::unexpected(Fault::invalid_utf8(e->valid_up_to, e->error_len));
    return std::string(s);
  }

  // A map key: a text, or (the one exception) an indefinite-length text whose chunks are joined.
  std::expected<std::string, Fault> key() {
    // A key checks the budget but does not spend a level, unlike item().
    if (depth_left_ == 0) return std::unexpected(Fault::depth_limit());
    auto head = byte();
    if (!head) return std::unexpected(head.error());
    // 0x7F is major type 3 with additional info 31. Chunks follow until the 0xFF break, and each
    // must be a text head. A nested indefinite chunk gets IndefiniteSize from argument().
    if (*head == 0x7F) {
      std::string joined;
      for (;;) {
        auto h = byte();
        if (!h) return std::unexpected(h.error());
        if (*h == 0xFF) break;
        if ((*h >> 5) != 3) return std::unexpected(Fault::mismatch(3, *h));
        auto len = argument(*h);
        if (!len) return std::unexpected(len.error());
        auto chunk = text_of(*len);
        if (!chunk) return std::unexpected(chunk.error());
        joined += *chunk;
      }
      return joined;
    }
    if ((*head >> 5) != 3) return std::unexpected(Fault::mismatch(3, *head));
    auto len = argument(*head);
    if (!len) return std::unexpected(len.error());
    return text_of(*len);
  }

  std::expected<DagValue, Fault> item_body() {
    auto head = byte();
    if (!head) return std::unexpected(head.error());
    const std::uint8_t h = *head;
    const std::uint8_t major = h >> 5;
    // Major type 7 is sent to simple() before argument(), because there the low bits choose the
    // simple value or float width rather than a length.
    if (major == 7) return simple(h);
    auto arg = argument(h);
    if (!arg) return std::unexpected(arg.error());
    switch (major) {
      case 0:
        return DagValue(DagInteger{false, *arg});
      case 1:
        return DagValue(DagInteger{true, *arg});
      case 2: {
        auto b = take(*arg);
        if (!b) return std::unexpected(b.error());
        return DagValue(Bytes(b->begin(), b->end()));
      }
      case 3: {
        auto s = text_of(*arg);
        if (!s) return std::unexpected(s.error());
        return DagValue(std::move(*s));
      }
      case 4:
        return list(*arg);
      case 5:
        return map(*arg);
      default:
        return tag(*arg);
    }
  }

  // An array or a map costs one more level while its content is read.
  std::expected<void, Fault> open() {
    if (depth_left_ == 0) return std::unexpected(Fault::depth_limit());
    --depth_left_;
    return {};
  }

  std::expected<DagValue, Fault> list(std::uint64_t count) {
    if (auto o = open(); !o) return std::unexpected(o.error());
    DagList items;
    // Reservation is capped at kMaxReserve, so a huge declared count cannot allocate ahead of the
    // input. The loop then stops with Eof once the bytes run out.
    items.reserve(std::min<std::uint64_t>(count, kMaxReserve));
    for (std::uint64_t i = 0; i < count; ++i) {
      auto v = item();
      if (!v) return std::unexpected(v.error());
      items.push_back(std::move(*v));
    }
    // The level taken by open() is returned only after every element was read; on an error the
    // decode ends there.
    ++depth_left_;
    return DagValue(std::move(items));
  }

  std::expected<DagValue, Fault> map(std::uint64_t count) {
    if (auto o = open(); !o) return std::unexpected(o.error());
    DagMap entries;
    for (std::uint64_t i = 0; i < count; ++i) {
      auto k = key();
      if (!k) return std::unexpected(k.error());
      // A repeated key is refused before its value is read.
      if (entries.contains(*k)) return std::unexpected(Fault::msg("Duplicate map key"));
      auto v = item();
      if (!v) return std::unexpected(v.error());
      entries.emplace(std::move(*k), std::move(*v));
    }
    ++depth_left_;
    return DagValue(std::move(entries));
  }

  std::expected<DagValue, Fault> tag(std::uint64_t number) {
    // A tag number is reported in a byte field, so only its low 8 bits appear in the fault.
    if (number != 42) return std::unexpected(Fault::type_mismatch("CBOR tag", static_cast<std::uint8_t>(number)));
    auto head = byte();
    if (!head) return std::unexpected(head.error());
    if ((*head >> 5) != 2) return std::unexpected(Fault::unsupported(*head));
    auto len = argument(*head);
    if (!len) return std::unexpected(len.error());
    auto b = take(*len);
    if (!b) return std::unexpected(b.error());
    // A link's payload is a byte string starting with 0x00; the remainder after that byte is read
    // as a binary identifier.
    if (b->size() < 2 || (*b)[0] != 0x00) return std::unexpected(Fault::msg("Invalid CID"));
    auto cid = read_cid_binary(b->subspan(1));
    if (!cid) return std::unexpected(Fault::msg("Failed to deserialize CID: " + cid.error().message));
    return DagValue(cid->cid);
  }

  std::expected<DagValue, Fault> simple(std::uint8_t h) {
    switch (h) {
      case 0xF4: return DagValue(false);
      case 0xF5: return DagValue(true);
      case 0xF6: return DagValue(DagNull{});
      case 0xFA: {
        auto b = take(4);
        if (!b) return std::unexpected(b.error());
        std::uint32_t bits = 0;
        for (std::uint8_t x : *b) bits = (bits << 8) | x;
        // Single precision is widened to double. The canonical check later refuses such input
        // because the re-encoding is 64-bit.
        return DagValue(static_cast<double>(std::bit_cast<float>(bits)));
      }
      case 0xFB: {
        auto b = take(8);
        if (!b) return std::unexpected(b.error());
        std::uint64_t bits = 0;
        for (std::uint8_t x : *b) bits = (bits << 8) | x;
        return DagValue(std::bit_cast<double>(bits));
      }
      case 0xFF:
        return std::unexpected(Fault::indefinite_size());
      default:
        return std::unexpected(Fault::unsupported(h));
    }
  }

  const std::uint8_t* pos_;
  const std::uint8_t* end_;
  std::uint32_t depth_left_ = kDecodeDepth;
};

}  // namespace

std::expected<DagValue, Fault> decode_dag(ByteView bytes) {
  Decoder d(bytes);
  auto v = d.item();
  if (!v) return v;
  // Any byte left after the one item is refused.
  if (!d.at_end()) return std::unexpected(Fault::trailing_data());
  return v;
}

}  // namespace content_codec
