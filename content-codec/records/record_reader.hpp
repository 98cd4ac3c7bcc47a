// The one typed reader of described records (record_table.hpp).
//
// Reading a record map: a nested map takes one nesting unit; 0xBF is IndefiniteSize; each key is
// read as a text and matched against the field names (an unknown key fails before its value is
// read, or is read over and dropped when the record skips unknown keys); a key whose field was
// already read is "duplicate field"; after the last entry the first field not read, in
// declaration order, is "missing field" (optional fields read as absent; with defaults nothing is
// missing). Links are checked against their field's profile as they are read.
//
// Entry points:
//   decode_record<T>(bytes)            typed read alone, budget 255, then TrailingData
//   read_stored_record<T>(bytes, cid)  canonical check, typed read, re-encode and compare
//                                      (StoreError Codec / IdentityMismatch)
//   read_given_record<T>(bytes)        the same with a difference reported as CodecError RoundTrip
#pragma once

#include <expected>
#include <tuple>
#include <utility>

#include "content-codec/canonical.hpp"
#include "content-codec/codec_error.hpp"
#include "content-codec/profile.hpp"
#include "content-codec/records/cbor_reader.hpp"
#include "content-codec/records/record_table.hpp"
#include "content-codec/records/record_writer.hpp"

namespace content_codec::records {

template <class T>
ReadResult<void> read_value(Reader& r, T& out, const FieldOptions& options);

// Reads the map of a described record. `nested` maps take one nesting unit; the top map of a
// typed read takes none.
template <DescribedRecord R>
ReadResult<void> read_record(Reader& r, R& out, bool nested);
// Reads the `count` entries of a record map whose head the caller has read, then reports the
// first missing field.
template <DescribedRecord R>
ReadResult<void> read_record_entries(Reader& r, R& out, std::uint64_t count);

namespace detail {

struct UnitGuard {
  Reader& r;
  ~UnitGuard() { r.leave(); }
};

template <class T>
ReadResult<T> read_map_key(Reader& r) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_owned_text(r);
  } else {
    static_assert(DescribedWords<T>, "map keys are texts or enumeration words");
    T key{};
    if (auto ok = read_value(r, key, FieldOptions{}); !ok) return std::unexpected(std::move(ok.error()));
    return key;
  }
}

template <class R, std::size_t I>
ReadResult<void> read_field_at(Reader& r, R& out) {
  const auto& f = std::get<I>(record_desc<R>.fields);
  return read_value(r, out.*(f.member), f.options);
}

template <class R, std::size_t... I>
ReadResult<void> read_field_by_index(Reader& r, R& out, std::size_t index, std::index_sequence<I...>) {
  ReadResult<void> result;
  ((index == I ? (void)(result = read_field_at<R, I>(r, out)) : (void)0), ...);
  return result;
}

template <class R, std::size_t... I>
ReadResult<void> check_missing(const R& out, const std::array<bool, sizeof...(I)>& seen, std::index_sequence<I...>) {
  ReadResult<void> result;
  auto check = [&](auto index_c) {
    constexpr std::size_t i = decltype(index_c)::value;
    using M = typename std::tuple_element_t<i, std::remove_cvref_t<decltype(record_desc<R>.fields)>>::value_type;
    if (!result) return;
    if constexpr (!is_optional<M>::value) {
      if (!seen[i]) result = std::unexpected(missing_field(record_desc<R>.names[i]));
    }
  };
  (check(std::integral_constant<std::size_t, I>{}), ...);
  (void)out;
  return result;
}

}  // namespace detail

template <DescribedRecord R>
ReadResult<void> read_record_entries(Reader& r, R& out, std::uint64_t count) {
  constexpr auto& desc = record_desc<R>;
  if (desc.defaults != nullptr) out = desc.defaults();
  std::array<bool, desc.size> seen{};
  for (std::uint64_t left = count; left > 0; --left) {
    auto key = read_text(r);
    if (!key) return std::unexpected(std::move(key.error()));
    const std::string_view k = key->view();
    const auto index = find_name(k, desc.names);
    if (!index) {
      if (desc.unknown == UnknownKeys::Skip) {
        if (auto s = skip_cbor_item(r); !s) return s;
        continue;
      }
      return std::unexpected(unknown_field_error(k, desc.names));
    }
    if (seen[*index]) return std::unexpected(duplicate_field(desc.names[*index]));
    seen[*index] = true;
    if (auto v = detail::read_field_by_index(r, out, *index, std::make_index_sequence<desc.size>{}); !v) return v;
  }
  if (desc.defaults != nullptr) return {};
  return detail::check_missing(out, seen, std::make_index_sequence<desc.size>{});
}

template <DescribedRecord R>
ReadResult<void> read_record(Reader& r, R& out, bool nested) {
  constexpr auto& desc = record_desc<R>;
  if constexpr (desc.value_form) {
    const auto& f = std::get<0>(desc.fields);
    return read_value(r, out.*(f.member), f.options);
  } else {
    if (nested) {
      if (auto e = r.enter(); !e) return e;
    }
    auto count = read_map_head(r);
    if (!count) return std::unexpected(std::move(count.error()));
    auto ok = read_record_entries(r, out, *count);
    if (ok && nested) r.leave();
    return ok;
  }
}

template <class T>
ReadResult<void> read_value(Reader& r, T& out, const FieldOptions& options) {
  if constexpr (std::is_same_v<T, bool>) {
    auto v = read_bool(r);
    if (!v) return std::unexpected(std::move(v.error()));
    out = *v;
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    auto v = read_u64(r);
    if (!v) return std::unexpected(std::move(v.error()));
    out = *v;
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    auto v = read_u32(r);
    if (!v) return std::unexpected(std::move(v.error()));
    out = *v;
  } else if constexpr (std::is_same_v<T, double>) {
    auto v = read_f64(r);
    if (!v) return std::unexpected(std::move(v.error()));
    out = *v;
  } else if constexpr (std::is_same_v<T, std::string>) {
    auto v = read_owned_text(r);
    if (!v) return std::unexpected(std::move(v.error()));
    out = std::move(*v);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    auto v = read_byte_string(r);
    if (!v) return std::unexpected(std::move(v.error()));
    out = std::move(*v);
  } else if constexpr (std::is_same_v<T, Cid>) {
    auto v = options.profile == LinkProfile::Raw ? read_raw_link(r) : read_record_link(r);
    if (!v) return std::unexpected(std::move(v.error()));
    out = *v;
  } else if constexpr (std::is_same_v<T, json::Value>) {
    auto v = read_json_value(r);
    if (!v) return std::unexpected(std::move(v.error()));
    out = std::move(*v);
  } else if constexpr (is_optional<T>::value) {
    auto head = r.peek();
    if (!head) return std::unexpected(std::move(head.error()));
    if (*head == 0xF6) {
      (void)r.next();
      out.reset();
      return {};
    }
    typename T::value_type inner{};
    if constexpr (std::is_same_v<typename T::value_type, Cid>) {
      // A present optional identifier takes one nesting unit.
      if (auto e = r.enter(); !e) return e;
      detail::UnitGuard guard{r};
      if (auto v = read_value(r, inner, options); !v) return v;
    } else {
      if (auto v = read_value(r, inner, options); !v) return v;
    }
    out = std::move(inner);
  } else if constexpr (is_vector<T>::value || is_set<T>::value) {
    if (auto e = r.enter(); !e) return e;
    detail::UnitGuard guard{r};
    auto count = read_array_head(r);
    if (!count) return std::unexpected(std::move(count.error()));
    out.clear();
    if constexpr (is_vector<T>::value) out.reserve(std::min<std::uint64_t>(*count, kMaxReserve));
    for (std::uint64_t i = 0; i < *count; ++i) {
      typename T::value_type item{};
      if (auto v = read_value(r, item, options); !v) return v;
      if constexpr (is_vector<T>::value) {
        out.push_back(std::move(item));
      } else {
        out.insert(std::move(item));
      }
    }
  } else if constexpr (is_map<T>::value) {
    if (auto e = r.enter(); !e) return e;
    detail::UnitGuard guard{r};
    auto count = read_map_head(r);
    if (!count) return std::unexpected(std::move(count.error()));
    out.clear();
    for (std::uint64_t i = 0; i < *count; ++i) {
      auto key = detail::read_map_key<typename T::key_type>(r);
      if (!key) return std::unexpected(std::move(key.error()));
      typename T::mapped_type value{};
      if (auto v = read_value(r, value, options); !v) return v;
      out.insert_or_assign(std::move(*key), std::move(value));
    }
  } else if constexpr (DescribedRecord<T>) {
    return read_record(r, out, true);
  } else if constexpr (DescribedWords<T>) {
    if (auto e = r.enter(); !e) return e;
    detail::UnitGuard guard{r};
    auto name = read_variant_name(r);
    if (!name) return std::unexpected(std::move(name.error()));
    auto index = match_variant(name->view(), words_desc<T>.names);
    if (!index) return std::unexpected(std::move(index.error()));
    out = static_cast<T>(*index);
  } else if constexpr (DescribedVariant<T>) {
    if (auto e = r.enter(); !e) return e;
    detail::UnitGuard guard{r};
    auto name = read_variant_name(r);
    if (!name) return std::unexpected(std::move(name.error()));
    auto index = match_variant(name->view(), variants_desc<T>.names);
    if (!index) return std::unexpected(std::move(index.error()));
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> ReadResult<void> {
      ReadResult<void> result;
      auto pick = [&](auto index_c) {
        constexpr std::size_t i = decltype(index_c)::value;
        using A = std::variant_alternative_t<i, T>;
        A alt{};
        if constexpr (record_desc<A>.size != 0) {
          result = read_record(r, alt, true);
        }
        if (result) out.template emplace<i>(std::move(alt));
      };
      ((*index == I ? pick(std::integral_constant<std::size_t, I>{}) : void()), ...);
      return result;
    }(std::make_index_sequence<std::variant_size_v<T>>{});
  } else {
    static_assert(sizeof(T) == 0, "no canonical form for this field type");
  }
  return {};
}

// Typed read alone: the value over the whole of `bytes` with a nesting budget of 255 (a record's
// own map takes no unit), then TrailingData when bytes remain.
template <class T>
ReadResult<T> decode_record(ByteView bytes) {
  Reader r(bytes, kRecordDepth);
  T value{};
  ReadResult<void> ok;
  if constexpr (DescribedRecord<T>) {
    ok = read_record(r, value, false);
  } else {
    ok = read_value(r, value, FieldOptions{});
  }
  if (!ok) return std::unexpected(std::move(ok.error()));
  if (!r.empty()) return std::unexpected(ReaderError::trailing_data());
  return value;
}

// Canonical check, typed read, re-encoding and byte comparison of bytes loaded for `requested`.
template <class T>
std::expected<T, content_codec::StoreError> read_stored_record(ByteView bytes, const Cid& requested) {
  using content_codec::CodecError;
  using content_codec::StoreError;
  if (auto c = content_codec::verify_canonical(bytes); !c) return std::unexpected(StoreError::from_codec(std::move(c.error())));
  auto value = decode_record<T>(bytes);
  if (!value) return std::unexpected(StoreError::from_codec(CodecError::decode_failed(std::move(value.error()))));
  auto again = encode_record(*value);
  if (!again) return std::unexpected(StoreError::from_codec(std::move(again.error())));
  if (!std::ranges::equal(*again, bytes)) return std::unexpected(StoreError::identity_mismatch(requested));
  return std::move(*value);
}

// Canonical check, typed read, and a re-encoding difference reported as CodecError RoundTrip.
template <class T>
std::expected<T, content_codec::CodecError> read_given_record(ByteView bytes) {
  using content_codec::CodecError;
  if (auto c = content_codec::verify_canonical(bytes); !c) return std::unexpected(std::move(c.error()));
  auto value = decode_record<T>(bytes);
  if (!value) return std::unexpected(CodecError::decode_failed(std::move(value.error())));
  auto again = encode_record(*value);
  if (!again) return std::unexpected(std::move(again.error()));
  if (!std::ranges::equal(*again, bytes)) return std::unexpected(CodecError::round_trip());
  return std::move(*value);
}

}  // namespace content_codec::records
