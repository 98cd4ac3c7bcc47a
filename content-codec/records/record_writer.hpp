// The one canonical writer of described records (record_table.hpp).
//
// Record writer: the map head announces every field, less the absent ones whose key is left out;
// each field (key, then value) is encoded into a buffer of its own in declaration order; the
// buffers are sorted bytewise and appended, which is the canonical key order whatever the
// declaration order.
#pragma once

#include <algorithm>
#include <cmath>
#include <expected>
#include <utility>

#include "content-codec/cbor_head.hpp"
#include "content-codec/codec_error.hpp"
#include "content-codec/records/cbor_writer.hpp"
#include "content-codec/records/record_table.hpp"

namespace content_codec::records {

// Declared ahead because write_value and write_record call each other for nested records and
// variant alternatives.
template <class T>
WriteResult write_value(const T& value, const FieldOptions& options, Bytes& out);

template <DescribedRecord R>
WriteResult write_record(const R& record, Bytes& out);

namespace detail {

// A map key is a text either way; an enumeration key is looked up by its underlying value as an
// index into its words.
template <class T>
std::string_view word_of(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else {
    static_assert(DescribedWords<T>, "map keys are texts or enumeration words");
    return words_desc<T>.names[static_cast<std::size_t>(value)];
  }
}

// An omitted optional returns before any entry is pushed, so the map head counts only the fields
// actually written. Any failure inside the value is replaced by the struct value fault text, which
// is the text seen for a non-finite float in a JSON field.
template <class R, class F>
WriteResult write_field(const R& record, const F& field, std::vector<Bytes>& entries) {
  using M = typename F::value_type;
  const M& value = record.*(field.member);
  if constexpr (is_optional<M>::value) {
    if (!value.has_value() && field.options.absent == Absent::Omit) return {};
  }
  Bytes entry;
  // Each entry buffer starts with its encoded key, so ordering the buffers bytewise orders them by
  // key.
  write_text(field.name, entry);
  if (auto w = write_value(value, field.options, entry); !w) {
    return std::unexpected(WriterError::msg(std::string(content_codec::kStructValueFault)));
  }
  entries.push_back(std::move(entry));
  return {};
}

}  // namespace detail

template <DescribedRecord R>
WriteResult write_record(const R& record, Bytes& out) {
  constexpr auto& desc = record_desc<R>;
  // Records marked with `.as_value()` always have exactly one field; its value is written directly
  // with no map head.
  if constexpr (desc.value_form) {
    const auto& f = std::get<0>(desc.fields);
    return write_value(record.*(f.member), f.options, out);
  } else {
    std::vector<Bytes> entries;
    entries.reserve(desc.size);
    WriteResult result;
    // Fields are written in declaration order; once result holds an error, each later step assigns
    // it to itself, so no more fields are written.
    std::apply(
        [&](const auto&... f) {
          ((result = result ? detail::write_field(record, f, entries) : result), ...);
        },
        desc.fields);
    // On failure nothing has been appended to out, because every field was written into its own
    // buffer.
    if (!result) return result;
    write_map_header(out, std::move(entries));
    return {};
  }
}

template <class T>
WriteResult write_value(const T& value, const FieldOptions& options, Bytes& out) {
  if constexpr (std::is_same_v<T, bool>) {
    write_bool(value, out);
  } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t>) {
    write_u64(value, out);
  } else if constexpr (std::is_same_v<T, double>) {
    // Non-finite values are refused before any byte is appended.
    if (!std::isfinite(value)) return std::unexpected(WriterError::msg(std::string(content_codec::kNonFiniteFault)));
    content_codec::append_float(out, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    write_text(value, out);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    write_byte_string(value, out);
  } else if constexpr (std::is_same_v<T, Cid>) {
    write_link(value, out);
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return write_json_value(value, out);
  } else if constexpr (is_optional<T>::value) {
    // The Omit rule is handled only in write_field, so an absent optional in a list, set or map
    // value is always written as null.
    if (!value.has_value()) {
      write_null(out);
      return {};
    }
    return write_value(*value, options, out);
  } else if constexpr (is_vector<T>::value || is_set<T>::value) {
    write_cbor_header_u64(kMajorArray, value.size(), out);
    for (const auto& item : value) {
      if (auto w = write_value(item, options, out); !w) return w;
    }
  } else if constexpr (is_map<T>::value) {
    std::vector<Bytes> entries;
    entries.reserve(value.size());
    // The keys are buffered with their values so that write_map_header can reorder the entries,
    // since std::map's key order is not the canonical one.
    for (const auto& [k, v] : value) {
      Bytes entry;
      write_text(detail::word_of(k), entry);
      if (auto w = write_value(v, options, entry); !w) return w;
      entries.push_back(std::move(entry));
    }
    write_map_header(out, std::move(entries));
  } else if constexpr (DescribedRecord<T>) {
    return write_record(value, out);
  } else if constexpr (DescribedWords<T>) {
    write_text(words_desc<T>.names[static_cast<std::size_t>(value)], out);
  } else if constexpr (DescribedVariant<T>) {
    constexpr auto& desc = variants_desc<T>;
    return std::visit(
        [&](const auto& alt) -> WriteResult {
          using A = std::decay_t<decltype(alt)>;
          static_assert(DescribedRecord<A>, "variant alternatives are described records");
          const std::string_view name = desc.names[value.index()];
          // Zero-field alternatives are the bare word; any other is a one-entry map from the word
          // to the record, which for a value-form record is its single value.
          if constexpr (record_desc<A>.size == 0) {
            write_text(name, out);
            return {};
          } else {
            write_cbor_header(kMajorMap, 1, out);
            write_text(name, out);
            return write_record(alt, out);
          }
        },
        value);
  } else {
    static_assert(sizeof(T) == 0, "no canonical form for this field type");
  }
  return {};
}

// Write entry: the record's canonical bytes in a fresh buffer, or CodecError Encode.
template <class T>
std::expected<Bytes, content_codec::CodecError> encode_record(const T& value) {
  Bytes out;
  // Default options give the record link profile and null for an absent optional at the top level.
  if (auto w = write_value(value, FieldOptions{}, out); !w) {
    return std::unexpected(content_codec::CodecError::encode_failed(std::move(w.error())));
  }
  return out;
}

}  // namespace content_codec::records
