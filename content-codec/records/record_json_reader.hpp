// Reading the JSON form of described records (record_table.hpp) with the JSON record reader
// (platform/json/record.hpp), from the same description as their canonical bytes.
//
// A record reads from an object (members in any order, unknown keys refused or skipped as the
// description says) or from an array of its fields in declaration order. A field may be left out
// when the record has defaults (it keeps the default) or when it is optional (no value); any
// other left-out field is "missing field". Values read by their member type: unsigned integers
// of their range ("u64", "u32", or the field's `usize`), identifiers as text checked against
// the field's profile, words as a string or a one-member object {word: null}, optional values
// as null or the value, lists and sets as arrays. A variant reads as its word when it has no
// fields, or as a one-member object from its word to its fields (null for a variant without
// fields).
//
//   read_record_json<T>(reader)   the value at the reader
//   record_from_json<T>(text)     a whole text: the value, then only blanks
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "content-codec/profile.hpp"
#include "content-codec/records/record_table.hpp"
#include "platform/json/messages.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"

namespace content_codec::records {

template <class T>
json::Result<T> read_json_value(json::Reader& r, const FieldOptions& options);

namespace detail {

// The JSON record of R (built on first use), named `expecting` in errors.
template <DescribedRecord R>
json::Record<R> make_json_record(std::string_view expecting) {
  constexpr auto& desc = record_desc<R>;
  json::Record<R> record{expecting, {}, desc.unknown};
  record.fields.reserve(desc.size);
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          using M = typename std::remove_cvref_t<decltype(field)>::value_type;
          const FieldOptions options = field.options;
          const json::Presence presence = desc.defaults != nullptr || is_optional<M>::value
                                              ? json::Presence::Optional
                                              : json::Presence::Required;
          record.fields.push_back(json::field(
              field.name, field.member, [options](json::Reader& rr) { return read_json_value<M>(rr, options); },
              presence));
        };
        (one(f), ...);
      },
      desc.fields);
  return record;
}

template <DescribedRecord R>
const json::Record<R>& json_record() {
  static_assert(!record_desc<R>.name.empty(), "a record read from JSON is named");
  static const std::string expecting = fmt::format("struct {}", record_desc<R>.name);
  static const json::Record<R> record = make_json_record<R>(expecting);
  return record;
}

// The record of alternative A of variant V ("struct variant V::A").
template <DescribedVariant V, DescribedRecord A>
const json::Record<A>& json_alternative_record() {
  static_assert(!variants_desc<V>.name.empty() && !record_desc<A>.name.empty(), "a variant read from JSON is named");
  static const std::string expecting = fmt::format("struct variant {}::{}", variants_desc<V>.name, record_desc<A>.name);
  static const json::Record<A> record = make_json_record<A>(expecting);
  return record;
}

template <DescribedRecord R>
R initial_record() {
  // A run-time test: GCC cannot compare a function's address with null as a constant in
  // sanitizer builds.
  if (record_desc<R>.defaults != nullptr) return record_desc<R>.defaults();
  return R{};
}

json::Result<Cid> read_json_link(json::Reader& r, LinkProfile profile);

// The variant index of the word at the reader.
template <DescribedVariant V>
json::Result<std::size_t> read_variant_word(json::Reader& r) {
  auto word = r.string("variant identifier");
  if (!word) return std::unexpected(std::move(word.error()));
  const auto& names = variants_desc<V>.names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == *word) return i;
  return std::unexpected(r.fix(json::unknown_variant(*word, names)));
}

// A variant given by its word alone: only an alternative without fields.
template <DescribedVariant V, std::size_t I>
json::Result<V> variant_from_word(json::Reader& r) {
  using A = std::variant_alternative_t<I, V>;
  if constexpr (record_desc<A>.size == 0) {
    return V{std::in_place_index<I>};
  } else if constexpr (record_desc<A>.value_form) {
    return std::unexpected(r.fix(json::invalid_type("unit variant", "newtype variant")));
  } else {
    return std::unexpected(r.fix(json::invalid_type("unit variant", "struct variant")));
  }
}

// The content of a one-member variant object, after its word and ":".
template <DescribedVariant V, std::size_t I>
json::Result<V> variant_content(json::Reader& r) {
  using A = std::variant_alternative_t<I, V>;
  if constexpr (record_desc<A>.size == 0) {
    auto n = r.null();
    if (!n) return std::unexpected(std::move(n.error()));
    if (!*n) return std::unexpected(r.invalid_type("unit"));
    return V{std::in_place_index<I>};
  } else if constexpr (record_desc<A>.value_form) {
    const auto& f = std::get<0>(record_desc<A>.fields);
    using M = typename std::remove_cvref_t<decltype(f)>::value_type;
    auto v = read_json_value<M>(r, f.options);
    if (!v) return std::unexpected(r.fix(std::move(v.error())));
    A alt{};
    alt.*(f.member) = std::move(*v);
    return V{std::in_place_index<I>, std::move(alt)};
  } else {
    auto v = json::read_record(r, json_alternative_record<V, A>(), initial_record<A>());
    if (!v) return std::unexpected(std::move(v.error()));
    return V{std::in_place_index<I>, std::move(*v)};
  }
}

template <DescribedVariant V, std::size_t... I>
json::Result<V> read_json_variant(json::Reader& r, std::index_sequence<I...>) {
  using Step = json::Result<V> (*)(json::Reader&);
  static constexpr std::array<Step, sizeof...(I)> from_word{&variant_from_word<V, I>...};
  static constexpr std::array<Step, sizeof...(I)> from_content{&variant_content<V, I>...};
  const int c = r.peek();
  if (c == '"') {
    auto index = read_variant_word<V>(r);
    if (!index) return std::unexpected(std::move(index.error()));
    return from_word[*index](r);
  }
  if (c != '{') {
    if (c < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
    return std::unexpected(r.peek_error("expected value"));
  }
  auto open = r.open("variant identifier");
  if (!open) return std::unexpected(std::move(open.error()));
  auto index = read_variant_word<V>(r);
  if (!index) return std::unexpected(std::move(index.error()));
  if (auto col = r.colon(); !col) return std::unexpected(std::move(col.error()));
  auto value = from_content[*index](r);
  if (!value) return value;
  const int end = r.peek();
  if (end == '}') {
    if (auto closed = r.close_object(); !closed) return std::unexpected(std::move(closed.error()));
    return value;
  }
  if (end < 0) return std::unexpected(r.error("EOF while parsing an object"));
  return std::unexpected(r.error("expected value"));
}

template <class T, class Add>
json::Result<void> read_json_items(json::Reader& r, const FieldOptions& options, Add add) {
  return json::read_sequence(r, [&](json::Reader& rr) -> json::Result<void> {
    auto v = read_json_value<T>(rr, options);
    if (!v) return std::unexpected(std::move(v.error()));
    add(std::move(*v));
    return {};
  });
}

}  // namespace detail

template <class T>
json::Result<T> read_json_value(json::Reader& r, const FieldOptions& options) {
  if constexpr (std::is_same_v<T, bool>) {
    return r.boolean();
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return r.unsigned_int(options.integer.empty() ? std::string_view("u64") : options.integer);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return json::read<std::uint32_t>(r);
  } else if constexpr (std::is_same_v<T, double>) {
    return r.floating("f64");
  } else if constexpr (std::is_same_v<T, std::string>) {
    return r.string();
  } else if constexpr (std::is_same_v<T, Cid>) {
    return detail::read_json_link(r, options.profile);
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return r.value();
  } else if constexpr (is_optional<T>::value) {
    auto n = r.null();
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n) return T();
    auto v = read_json_value<typename T::value_type>(r, options);
    if (!v) return std::unexpected(std::move(v.error()));
    return T(std::move(*v));
  } else if constexpr (is_vector<T>::value) {
    T out;
    auto done = detail::read_json_items<typename T::value_type>(r, options,
                                                                [&](auto&& v) { out.push_back(std::move(v)); });
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
  } else if constexpr (is_set<T>::value) {
    T out;
    auto done = detail::read_json_items<typename T::value_type>(r, options,
                                                                [&](auto&& v) { out.insert(std::move(v)); });
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
  } else if constexpr (DescribedRecord<T>) {
    return json::read_record(r, detail::json_record<T>(), detail::initial_record<T>());
  } else if constexpr (DescribedWords<T>) {
    auto i = json::read_word(r, words_desc<T>.names);
    if (!i) return std::unexpected(std::move(i.error()));
    return static_cast<T>(*i);
  } else if constexpr (DescribedVariant<T>) {
    return detail::read_json_variant<T>(r, std::make_index_sequence<std::variant_size_v<T>>{});
  } else {
    static_assert(sizeof(T) == 0, "no JSON reading for this field type");
  }
}

// The described value at the reader.
template <class T>
json::Result<T> read_record_json(json::Reader& r) {
  return read_json_value<T>(r, FieldOptions{});
}

// A whole text holding one described value, then only blanks.
template <class T>
json::Result<T> record_from_json(std::string_view text) {
  json::Reader r(text);
  auto v = read_record_json<T>(r);
  if (!v) return v;
  if (auto e = r.end(); !e) return std::unexpected(std::move(e.error()));
  return v;
}

}  // namespace content_codec::records
