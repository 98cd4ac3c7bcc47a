/*
 * Reads CBOR items from a byte span through a Reader cursor that peeks, yields and takes bytes,
 * failing with Eof whenever the span runs short. A head splits into a major type and additional
 * information, whose argument is inline or a 1, 2, 4 or 8-byte big-endian number; the typed
 * readers for counts, texts, integers, floats and links build on this. The nested readers here
 * (link lists, optional links, JSON arrays and maps, skipping) pair enter with leave, and enter
 * fails with DepthLimit once the nesting budget is spent. Definite texts come back as views into
 * the input, so the input must outlive them.
 */
#include "content-codec/records/cbor_reader.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "content-codec/profile.hpp"
#include "platform/text/utf8.hpp"

namespace content_codec::records {

ReadResult<std::uint8_t> Reader::peek() const {
  if (pos_ == end_) return std::unexpected(ReaderError::eof());
  return *pos_;
}

ReadResult<std::uint8_t> Reader::next() {
  if (pos_ == end_) return std::unexpected(ReaderError::eof());
  return *pos_++;
}

// Compares against what remains before any narrowing, so a 64-bit length larger than the input
// fails with Eof instead of being truncated.
ReadResult<ByteView> Reader::take(std::uint64_t n) {
  if (remaining() < n) return std::unexpected(ReaderError::eof());
  ByteView v{pos_, static_cast<std::size_t>(n)};
  pos_ += n;
  return v;
}

// Spends one level of the nesting budget; leave gives it back.
ReadResult<void> Reader::enter() {
  if (depth_left_ == 0) return std::unexpected(ReaderError::depth_limit());
  --depth_left_;
  return {};
}

namespace {

// n is 1, 2, 4 or 8 from the callers here; 19 01 00 reads as 256.
ReadResult<std::uint64_t> big_endian(Reader& r, unsigned n) {
  auto b = r.take(n);
  if (!b) return std::unexpected(b.error());
  std::uint64_t v = 0;
  for (std::uint8_t x : *b) v = (v << 8) | x;
  return v;
}

// Argument for additional information `ai`: inline below 24, 1/2/4/8 bytes for 24..27.
ReadResult<std::uint64_t> argument_of(Reader& r, std::uint8_t ai, std::uint8_t major, std::uint8_t head) {
  if (ai < 24) return ai;
  // ai 24..27 select 1 << (ai - 24), that is 1, 2, 4 or 8 bytes; 28..31, including the indefinite
  // 31, are a Mismatch here.
  if (ai <= 27) return big_endian(r, 1u << (ai - 24));
  return std::unexpected(ReaderError::mismatch(major, head));
}

}  // namespace

ReadResult<std::uint64_t> read_argument(Reader& r, std::uint8_t major, std::uint8_t head) {
  return argument_of(r, head & 0x1F, major, head);
}

ReadResult<std::uint64_t> read_count(Reader& r, std::uint8_t major) {
  auto head = r.next();
  if (!head) return std::unexpected(head.error());
  // 0x1F with the expected major's bits is that major's indefinite-length head, refused at once.
  const std::uint8_t major_bits = static_cast<std::uint8_t>(major << 5);
  if (*head == (major_bits | 0x1F)) return std::unexpected(ReaderError::indefinite_size());
  // Clearing only the expected major's bits leaves any other major's bits in ai: 0x60 read as a
  // map (0xA0) keeps 0x40, so ai 64 fails as a Mismatch, while 0x02 keeps 2 and reads as a count
  // of two.
  const std::uint8_t ai = static_cast<std::uint8_t>(*head & ~major_bits);
  return argument_of(r, ai, major, *head);
}

ReadResult<std::uint64_t> read_map_head(Reader& r) { return read_count(r, kMajorMap); }
ReadResult<std::uint64_t> read_array_head(Reader& r) { return read_count(r, kMajorArray); }

namespace {

ReadResult<std::string_view> utf8_view(ByteView b) {
  const std::string_view s = content_codec::as_chars(b);
  if (auto e = text::check_utf8(s)) return std::unexpected(ReaderError::invalid_utf8(e->valid_up_to, e->error_len));
  return s;
}

}  // namespace

ReadResult<TextRef> read_text(Reader& r) {
  auto head = r.peek();
  if (!head) return std::unexpected(head.error());
  // Indefinite text: each chunk must be a definite text (an inner indefinite one is
  // IndefiniteSize), and UTF-8 is checked over the joined whole, so a character split between
  // chunks passes.
  if (*head == 0x7F) {
    (void)r.next();
    std::string joined;
    for (;;) {
      auto h = r.peek();
      if (!h) return std::unexpected(h.error());
      if (*h == 0xFF) {
        (void)r.next();
        break;
      }
      auto len = read_count(r, kMajorText);
      if (!len) return std::unexpected(len.error());
      auto bytes = r.take(*len);
      if (!bytes) return std::unexpected(bytes.error());
      joined.append(content_codec::as_chars(*bytes));
    }
    if (auto e = text::check_utf8(joined)) return std::unexpected(ReaderError::invalid_utf8(e->valid_up_to, e->error_len));
    return TextRef::owned(std::move(joined));
  }
  auto len = read_count(r, kMajorText);
  if (!len) return std::unexpected(len.error());
  auto bytes = r.take(*len);
  if (!bytes) return std::unexpected(bytes.error());
  auto s = utf8_view(*bytes);
  if (!s) return std::unexpected(s.error());
  // A view into the input, so it lives only as long as the input bytes do.
  return TextRef::borrowed(*s);
}

ReadResult<std::string> read_owned_text(Reader& r) {
  auto t = read_text(r);
  if (!t) return std::unexpected(t.error());
  return t->str();
}

ReadResult<Bytes> read_byte_string(Reader& r) {
  auto len = read_count(r, kMajorBytes);
  if (!len) return std::unexpected(len.error());
  auto bytes = r.take(*len);
  if (!bytes) return std::unexpected(bytes.error());
  return Bytes(bytes->begin(), bytes->end());
}

namespace {

ReadResult<std::uint64_t> read_unsigned(Reader& r, std::uint8_t widest) {
  auto head = r.next();
  if (!head) return std::unexpected(head.error());
  // Heads below 0x18 are the value itself; heads above widest, including every head of another
  // major, are a Mismatch against major 0.
  if (*head < 0x18) return *head;
  if (*head > widest) return std::unexpected(ReaderError::mismatch(0, *head));
  return big_endian(r, 1u << (*head - 0x18));
}

}  // namespace

ReadResult<std::uint64_t> read_u64(Reader& r) { return read_unsigned(r, 0x1B); }

ReadResult<std::uint32_t> read_u32(Reader& r) {
  auto v = read_unsigned(r, 0x1A);
  if (!v) return std::unexpected(v.error());
  // widest is 0x1A here, four bytes at most, so the cast drops no bits.
  return static_cast<std::uint32_t>(*v);
}

ReadResult<bool> read_bool(Reader& r) {
  auto head = r.next();
  if (!head) return std::unexpected(head.error());
  if (*head == 0xF5) return true;
  if (*head == 0xF4) return false;
  return std::unexpected(ReaderError::type_mismatch("bool", *head));
}

ReadResult<double> read_f64(Reader& r) {
  auto head = r.next();
  if (!head) return std::unexpected(head.error());
  // Only 64-bit (0xFB) and 32-bit (0xFA) floats are read, the 32-bit value widening exactly; a
  // half float (0xF9) or any other head is a Mismatch against major 7.
  if (*head == 0xFB) {
    auto bits = big_endian(r, 8);
    if (!bits) return std::unexpected(bits.error());
    return std::bit_cast<double>(*bits);
  }
  if (*head == 0xFA) {
    auto bits = big_endian(r, 4);
    if (!bits) return std::unexpected(bits.error());
    return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(*bits)));
  }
  return std::unexpected(ReaderError::mismatch(7, *head));
}

ReadResult<Cid> read_link(Reader& r) {
  auto head = r.next();
  if (!head) return std::unexpected(head.error());
  // Masking with 0x3F keeps one bit above the five of additional information: 0xd8 gives 24 (a
  // one-byte tag follows), 0xdc gives 28 and a Mismatch against major 6.
  const std::uint8_t ai = *head & 0x3F;
  auto tag = argument_of(r, ai, kMajorTag, *head);
  if (!tag) return std::unexpected(tag.error());
  // The tag is cut to its low byte in the message, so tag 43 reports byte 43.
  if (*tag != 42) return std::unexpected(ReaderError::type_mismatch("CBOR tag", static_cast<std::uint8_t>(*tag)));
  auto inner = r.peek();
  if (!inner) return std::unexpected(inner.error());
  // Peeked, not taken, so read_count below reads the same head.
  if ((*inner >> 5) != kMajorBytes) return std::unexpected(ReaderError::unsupported(*inner));
  auto len = read_count(r, kMajorBytes);
  if (!len) return std::unexpected(len.error());
  auto bytes = r.take(*len);
  if (!bytes) return std::unexpected(bytes.error());
  // The binary identifier follows a zero byte, which is dropped before parsing.
  if (bytes->size() < 2 || (*bytes)[0] != 0x00) return std::unexpected(ReaderError::msg("Invalid CID"));
  auto cid = content_codec::read_cid_binary(bytes->subspan(1));
  if (!cid) return std::unexpected(ReaderError::msg("Failed to deserialize CID: " + cid.error().message));
  return cid->cid;
}

// Also requires the dag-cbor profile; a failed check is turned into a reader message by
// codec_error_to_reader_error.
ReadResult<Cid> read_record_link(Reader& r) {
  auto cid = read_link(r);
  if (!cid) return cid;
  if (auto c = content_codec::check_dag_cbor_cid(*cid); !c) return std::unexpected(codec_error_to_reader_error(c.error()));
  return cid;
}

ReadResult<Cid> read_raw_link(Reader& r) {
  auto cid = read_link(r);
  if (!cid) return cid;
  if (auto c = content_codec::check_raw_cid(*cid); !c) return std::unexpected(codec_error_to_reader_error(c.error()));
  return cid;
}

ReadResult<std::optional<Cid>> read_optional_cid(Reader& r) {
  auto head = r.peek();
  if (!head) return std::unexpected(head.error());
  // Null means no link and is consumed.
  if (*head == 0xF6) {
    (void)r.next();
    return std::optional<Cid>{};
  }
  if (auto e = r.enter(); !e) return std::unexpected(e.error());
  auto cid = read_record_link(r);
  r.leave();
  if (!cid) return std::unexpected(cid.error());
  return std::optional<Cid>{*cid};
}

namespace {

// Reads an array head and then one record link per counted item, handing each to add; the set
// reader below collapses repeats through its insert.
template <class Add>
ReadResult<void> read_links(Reader& r, Add&& add) {
  if (auto e = r.enter(); !e) return e;
  auto count = read_array_head(r);
  if (!count) return std::unexpected(count.error());
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto cid = read_record_link(r);
    if (!cid) return std::unexpected(cid.error());
    add(*cid);
  }
  r.leave();
  return {};
}

}  // namespace

ReadResult<CidSet> read_cid_list(Reader& r) {
  CidSet set;
  if (auto ok = read_links(r, [&](const Cid& c) { set.insert(c); }); !ok) return std::unexpected(ok.error());
  return set;
}

ReadResult<CidSet> read_cid_set_cbor(Reader& r) { return read_cid_list(r); }

ReadResult<std::vector<Cid>> read_cid_list_cbor(Reader& r) {
  if (auto e = r.enter(); !e) return std::unexpected(e.error());
  auto count = read_array_head(r);
  if (!count) return std::unexpected(count.error());
  std::vector<Cid> list;
  // The reservation is capped at kMaxReserve, so a forged count allocates little and the loop
  // fails with Eof when the input ends.
  list.reserve(std::min<std::uint64_t>(*count, kMaxReserve));
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto cid = read_record_link(r);
    if (!cid) return std::unexpected(cid.error());
    list.push_back(*cid);
  }
  r.leave();
  return list;
}

ReadResult<json::Value> read_json_value(Reader& r) {
  auto head = r.peek();
  if (!head) return std::unexpected(head.error());
  const std::uint8_t h = *head;
  switch (h >> 5) {
    case kMajorUnsigned: {
      auto v = read_u64(r);
      if (!v) return std::unexpected(v.error());
      return json::Value(*v);
    }
    case kMajorNegative: {
      (void)r.next();
      auto arg = read_argument(r, kMajorNegative, h);
      if (!arg) return std::unexpected(arg.error());
      // -1 - arg fits only for arg up to INT64_MAX: head 0x20 gives -1, argument INT64_MAX gives
      // INT64_MIN.
      if (*arg > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(ReaderError::msg("JSON number out of range"));
      }
      return json::Value(static_cast<std::int64_t>(-1 - static_cast<std::int64_t>(*arg)));
    }
    case kMajorText: {
      auto t = read_owned_text(r);
      if (!t) return std::unexpected(t.error());
      return json::Value(std::move(*t));
    }
    case kMajorArray: {
      if (auto e = r.enter(); !e) return std::unexpected(e.error());
      auto count = read_array_head(r);
      if (!count) return std::unexpected(count.error());
      json::Array items;
      items.reserve(std::min<std::uint64_t>(*count, kMaxReserve));
      for (std::uint64_t i = 0; i < *count; ++i) {
        auto v = read_json_value(r);
        if (!v) return v;
        items.push_back(std::move(*v));
      }
      r.leave();
      return json::Value(std::move(items));
    }
    case kMajorMap: {
      if (auto e = r.enter(); !e) return std::unexpected(e.error());
      auto count = read_map_head(r);
      if (!count) return std::unexpected(count.error());
      json::Object members;
      for (std::uint64_t i = 0; i < *count; ++i) {
        auto k = read_owned_text(r);
        if (!k) return std::unexpected(k.error());
        auto v = read_json_value(r);
        if (!v) return v;
        // A repeated key keeps its last value; a key that is not text fails in read_owned_text.
        members.insert_or_assign(std::move(*k), std::move(*v));
      }
      r.leave();
      return json::Value(std::move(members));
    }
    case kMajorSimple: {
      // Only null, false, true and 32- or 64-bit floats are accepted; other simple heads are
      // Unsupported.
      if (h == 0xF6) {
        (void)r.next();
        return json::Value(nullptr);
      }
      if (h == 0xF4 || h == 0xF5) {
        auto b = read_bool(r);
        if (!b) return std::unexpected(b.error());
        return json::Value(*b);
      }
      if (h == 0xFA || h == 0xFB) {
        auto d = read_f64(r);
        if (!d) return std::unexpected(d.error());
        // A JSON number is finite: NaN and the infinities have no JSON counterpart.
        if (!std::isfinite(*d)) return std::unexpected(ReaderError::msg("JSON number is not finite"));
        return json::Value(*d);
      }
      return std::unexpected(ReaderError::unsupported(h));
    }
    default:
      // Byte strings and tags have no JSON counterpart.
      return std::unexpected(ReaderError::type_mismatch("JSON value", h));
  }
}

ReadResult<void> skip_cbor_item(Reader& r) {
  // Enter comes first, so each item, nested or not, spends one level; leave runs only when the
  // skip succeeds.
  if (auto e = r.enter(); !e) return e;
  auto head = r.next();
  if (!head) return std::unexpected(head.error());
  const std::uint8_t h = *head;
  const std::uint8_t major = h >> 5;
  const std::uint8_t ai = h & 0x1F;
  ReadResult<void> result;
  if (major == kMajorSimple) {
    // false, true, null and undefined (0xF4..0xF7) have no payload.
    if (h >= 0xF4 && h <= 0xF7) {
    } else if (h >= 0xF9 && h <= 0xFB) {
      // 2 << (h - 0xF9): 0xF9 takes 2 bytes, 0xFA 4 and 0xFB 8.
      auto b = r.take(2u << (h - 0xF9));
      if (!b) result = std::unexpected(b.error());
    } else {
      result = std::unexpected(ReaderError::unsupported(h));
    }
  } else if (ai == 31 && major >= kMajorBytes && major <= kMajorMap) {
    // Indefinite length: items (or key and value pairs) until the break byte.
    for (;;) {
      auto next = r.peek();
      if (!next) {
        result = std::unexpected(next.error());
        break;
      }
      if (*next == 0xFF) {
        (void)r.next();
        break;
      }
      result = skip_cbor_item(r);
      // In a map each step skips a key and then its value.
      if (result && major == kMajorMap) result = skip_cbor_item(r);
      if (!result) break;
    }
  } else {
    // Integers (majors 0 and 1) end with their argument; arguments 28..31 reaching this point are
    // a Mismatch.
    auto arg = argument_of(r, ai, major, h);
    if (!arg) {
      result = std::unexpected(arg.error());
    } else if (major == kMajorBytes || major == kMajorText) {
      auto b = r.take(*arg);
      if (!b) result = std::unexpected(b.error());
    } else if (major == kMajorArray || major == kMajorMap) {
      for (std::uint64_t i = 0; i < *arg && result; ++i) {
        result = skip_cbor_item(r);
        if (result && major == kMajorMap) result = skip_cbor_item(r);
      }
    } else if (major == kMajorTag) {
      // A tag is followed by one item, which is skipped in turn.
      result = skip_cbor_item(r);
    }
  }
  if (result) r.leave();
  return result;
}

// A variant name is either a bare text or the key of a one-entry map (0xA1); in the map case the
// value is left unread for the caller.
ReadResult<TextRef> read_variant_name(Reader& r) {
  auto head = r.peek();
  if (!head) return std::unexpected(head.error());
  if ((*head >> 5) == kMajorText) return read_text(r);
  if (*head == 0xA1) {
    (void)r.next();
    return read_text(r);
  }
  return std::unexpected(ReaderError::type_mismatch("enum", *head));
}

}  // namespace content_codec::records
