// Reading primitives of typed records: a cursor over bytes in memory with a nesting budget, item
// heads, texts, integers, links, identifier lists and sets, JSON values, and skipping one item.
//
// Readers accept exactly what their writers produce and a little more (wide heads, chunked
// texts, repeated set members, keys in any order); the identity comparison after a typed read
// refuses such input. A reader that fails leaves the cursor where it met the fault.
#pragma once

#include <cstdint>
#include <optional>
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

// Nesting budget of a typed read: the record's own map takes no unit, every nested map, array,
// enumeration value and present optional identifier one.
inline constexpr std::uint32_t kRecordDepth = 255;
// Room reserved ahead of the items a declared array length announces.
inline constexpr std::size_t kMaxReserve = 10922;

class Reader {
 public:
  explicit Reader(ByteView bytes, std::uint32_t depth = kRecordDepth)
      : pos_(bytes.data()), end_(bytes.data() + bytes.size()), depth_left_(depth) {}

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
  bool empty() const { return pos_ == end_; }
  ByteView rest() const { return {pos_, remaining()}; }
  std::uint32_t depth_left() const { return depth_left_; }

  // The next byte without consuming it; Eof at the end.
  ReadResult<std::uint8_t> peek() const;
  ReadResult<std::uint8_t> next();
  // The next `n` bytes, in place; Eof when fewer are left.
  ReadResult<ByteView> take(std::uint64_t n);

  // Takes one nesting unit (DepthLimit when none is left) / gives it back.
  ReadResult<void> enter();
  void leave() { ++depth_left_; }

 private:
  const std::uint8_t* pos_;
  const std::uint8_t* end_;
  std::uint32_t depth_left_;
};

// The argument of a head whose additional information is `ai` (0..27); Mismatch with `major` and
// `head` for 28 and above.
ReadResult<std::uint64_t> read_argument(Reader& r, std::uint8_t major, std::uint8_t head);
// Count of an expected map, array, text or byte string: the head with the major type's bits
// masked out gives the additional information. The exact indefinite head of that major type is
// IndefiniteSize.
ReadResult<std::uint64_t> read_count(Reader& r, std::uint8_t major);
ReadResult<std::uint64_t> read_map_head(Reader& r);
ReadResult<std::uint64_t> read_array_head(Reader& r);

// One text item (a chunked text is joined), checked for UTF-8.
class TextRef {
 public:
  TextRef() = default;
  static TextRef borrowed(std::string_view v) { TextRef t; t.view_ = v; return t; }
  static TextRef owned(std::string s) { TextRef t; t.owned_ = std::move(s); t.is_owned_ = true; return t; }
  std::string_view view() const { return is_owned_ ? std::string_view(owned_) : view_; }
  std::string str() const { return std::string(view()); }
 private:
  std::string_view view_;
  std::string owned_;
  bool is_owned_ = false;
};
ReadResult<TextRef> read_text(Reader& r);
ReadResult<std::string> read_owned_text(Reader& r);
ReadResult<Bytes> read_byte_string(Reader& r);

// Unsigned integers from their own head: 00-17, or 18-1B (64-bit) / 18-1A (32-bit) with 1, 2, 4
// or 8 big-endian bytes; any other head is Mismatch { expect_major: 0, byte }.
ReadResult<std::uint64_t> read_u64(Reader& r);
ReadResult<std::uint32_t> read_u32(Reader& r);
// F5 or F4; anything else TypeMismatch { name: "bool", byte }.
ReadResult<bool> read_bool(Reader& r);
// FB and eight bytes (FA single precision widened); anything else Mismatch { expect_major: 7 }.
ReadResult<double> read_f64(Reader& r);

// One link: a tag head (top bits ignored) for 42, a byte string of at least two bytes starting
// with 0x00, then a binary identifier of any profile. Takes no nesting unit.
ReadResult<Cid> read_link(Reader& r);
// read_link, then the dag-cbor (record) or raw profile check; a failure becomes Msg with the
// profile text.
ReadResult<Cid> read_record_link(Reader& r);
ReadResult<Cid> read_raw_link(Reader& r);
// F6 is absent (no unit taken); otherwise one unit, a record link.
ReadResult<std::optional<Cid>> read_optional_cid(Reader& r);
// One unit; a definite array of record links into an ordered set (repeats collapse).
ReadResult<CidSet> read_cid_list(Reader& r);
ReadResult<CidSet> read_cid_set_cbor(Reader& r);
// One unit; a definite array of record links in input order (repeats kept).
ReadResult<std::vector<Cid>> read_cid_list_cbor(Reader& r);

// A CBOR item with a JSON counterpart (null, booleans, integers, floats, texts, arrays, maps with
// text keys); each array or map takes a unit. A negative integer below the signed 64-bit range
// fails with Msg("JSON number out of range"), a NaN or infinite float with Msg("JSON number is
// not finite").
ReadResult<json::Value> read_json_value(Reader& r);

// Reads over one item of any kind (within the nesting budget), indefinite lengths included.
ReadResult<void> skip_cbor_item(Reader& r);

// Enumeration value head: one unit is taken by the caller. A text head gives the word; A1 is
// consumed and the word is the entry's key; any other head is TypeMismatch { name: "enum" }.
ReadResult<TextRef> read_variant_name(Reader& r);

}  // namespace content_codec::records
