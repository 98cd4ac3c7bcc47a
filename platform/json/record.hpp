// platform/json/record — typed reading of records and words, described once per type.
//
// A record is its fields in declaration order, each with a reader. It is read from an object
// (members in any order) or from an array holding the field values in declaration order:
//  * object: a key seen twice fails with "duplicate field `{}`" before its value is read; an
//    unknown key fails with "unknown field `{}`, expected {}" (or its value is skipped when the
//    record says so); at "}" the first absent required field, in declaration order, fails with
//    "missing field `{}`";
//  * array: an array that ends before a required field fails with "invalid length {}, expected
//    {expecting} with {n} elements"; a missing optional field keeps its default; a longer array
//    fails with "trailing characters" ("trailing comma" for "," before "]");
//  * anything else fails with "invalid type: {}, expected {expecting}".
// Errors carry the reader's position where the failure was found (after the closing bracket for
// a missing field or a short array; right after the value for a field reader's own error).
//
// Example:
//   struct Span { std::uint64_t start = 0, end = 0; };
//   const json::Record<Span> kSpan{"struct Span", {json::field("start", &Span::start),
//                                                  json::field("end", &Span::end)}};
//   json::Result<Span> s = json::parse_record("[3, 9]", kSpan);
// Reading a field's value type T uses json::Read<T>; specialise it for new types, or give the
// type a `static const json::Record<T>& json_record()`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/messages.hpp"
#include "platform/json/reader.hpp"
#include "platform/schema/presence.hpp"

namespace json {

// A field left out of an object, or past the end of an array, is "missing field" when it is
// Required and otherwise keeps the value the record had before reading.
using schema::Presence;
using schema::UnknownKeys;

template <class T>
struct Field {
  std::string_view name;
  std::function<Result<void>(Reader&, T&)> read;
  Presence presence = Presence::Required;
};

template <class T>
struct Record {
  std::string_view expecting;  // "struct Span"
  std::vector<Field<T>> fields;
  UnknownKeys unknown = UnknownKeys::Refuse;
};

template <class T>
Result<T> read_record(Reader& r, const Record<T>& record, T value = T{});

// ---- value readers by type

template <class T, class = void>
struct Read;

template <class T>
Result<T> read(Reader& r) {
  return Read<T>::read(r);
}

template <>
struct Read<std::uint64_t> {
  static Result<std::uint64_t> read(Reader& r) { return r.unsigned_int("u64"); }
};
template <>
struct Read<std::uint32_t> {
  static Result<std::uint32_t> read(Reader& r) {
    auto v = r.unsigned_int("u32", UINT32_MAX);
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<std::uint32_t>(*v);
  }
};
template <>
struct Read<std::int64_t> {
  static Result<std::int64_t> read(Reader& r) { return r.signed_int("i64"); }
};
template <>
struct Read<double> {
  static Result<double> read(Reader& r) { return r.floating("f64"); }
};
template <>
struct Read<bool> {
  static Result<bool> read(Reader& r) { return r.boolean(); }
};
template <>
struct Read<std::string> {
  static Result<std::string> read(Reader& r) { return r.string(); }
};
template <>
struct Read<Value> {
  static Result<Value> read(Reader& r) { return r.value(); }
};
// null is absent; anything else is read as T.
template <class T>
struct Read<std::optional<T>> {
  static Result<std::optional<T>> read(Reader& r) {
    auto n = r.null();
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n) return std::optional<T>();
    auto v = json::read<T>(r);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }
};

// A JSON array, each element read by `element`; anything else is an invalid type ("a sequence").
template <class F>
Result<void> read_sequence(Reader& r, F&& element) {
  if (r.peek() != '[') return std::unexpected(r.invalid_type("a sequence"));
  if (auto open = r.open("a sequence"); !open) return std::unexpected(std::move(open.error()));
  bool first = true;
  for (;;) {
    auto more = r.next_element(first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    // An element's own error without a position is placed right after the element.
    if (auto e = element(r); !e) return std::unexpected(r.fix(std::move(e.error())));
  }
  return r.close_array();
}

template <class T>
struct Read<std::vector<T>> {
  static Result<std::vector<T>> read(Reader& r) {
    std::vector<T> out;
    auto done = read_sequence(r, [&](Reader& rr) -> Result<void> {
      auto v = json::read<T>(rr);
      if (!v) return std::unexpected(std::move(v.error()));
      out.push_back(std::move(*v));
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
  }
};
// An ordered set: input order does not matter, repeats collapse.
template <class T>
struct Read<std::set<T>> {
  static Result<std::set<T>> read(Reader& r) {
    std::set<T> out;
    auto done = read_sequence(r, [&](Reader& rr) -> Result<void> {
      auto v = json::read<T>(rr);
      if (!v) return std::unexpected(std::move(v.error()));
      out.insert(std::move(*v));
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
  }
};
template <class T>
struct Read<T, std::void_t<decltype(T::json_record())>> {
  static Result<T> read(Reader& r) { return read_record(r, T::json_record()); }
};

// An unsigned machine-size integer ("usize" in errors).
inline Result<std::uint64_t> read_usize(Reader& r) { return r.unsigned_int("usize"); }

// ---- fields

// A field read by Read<M>.
template <class T, class M>
Field<T> field(std::string_view name, M T::*member, Presence presence = Presence::Required) {
  return {name, [member](Reader& r, T& t) -> Result<void> {
            auto v = json::read<M>(r);
            if (!v) return std::unexpected(std::move(v.error()));
            t.*member = std::move(*v);
            return {};
          },
          presence};
}

// A field read by `reader` (a callable Reader& -> Result<M'> with M' assignable to M).
template <class T, class M, class F>
  requires std::is_invocable_v<F&, Reader&>
Field<T> field(std::string_view name, M T::*member, F reader, Presence presence = Presence::Required) {
  return {name, [member, reader](Reader& r, T& t) -> Result<void> {
            auto v = reader(r);
            if (!v) return std::unexpected(std::move(v.error()));
            t.*member = std::move(*v);
            return {};
          },
          presence};
}

// ---- records

namespace detail {
std::string positional_expecting(std::string_view expecting, std::size_t fields);
}  // namespace detail

template <class T>
Result<T> read_record(Reader& r, const Record<T>& record, T value) {
  auto open = r.open(record.expecting);
  if (!open) return std::unexpected(std::move(open.error()));
  const auto& fields = record.fields;
  Result<void> body;
  if (*open == Reader::Open::Array) {
    body = [&]() -> Result<void> {
      bool first = true;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        auto more = r.next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) {
          for (std::size_t k = i; k < fields.size(); ++k) {
            if (fields[k].presence == Presence::Required)
              return std::unexpected(
                  invalid_length(k, detail::positional_expecting(record.expecting, fields.size())));
          }
          return {};
        }
        if (auto e = fields[i].read(r, value); !e) return std::unexpected(r.fix(std::move(e.error())));
      }
      return {};
    }();
    auto closed = r.close_array();
    if (!body) return std::unexpected(r.fix(std::move(body.error())));
    if (!closed) return std::unexpected(std::move(closed.error()));
    return value;
  }
  std::vector<bool> seen(fields.size(), false);
  body = [&]() -> Result<void> {
    bool first = true;
    for (;;) {
      auto key = r.next_key(first);
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) break;
      std::size_t i = 0;
      while (i < fields.size() && fields[i].name != **key) ++i;
      if (i == fields.size()) {
        if (record.unknown == UnknownKeys::Refuse) {
          std::vector<std::string_view> names;
          for (const auto& f : fields) names.push_back(f.name);
          return std::unexpected(unknown_field(**key, names));
        }
        if (auto c = r.colon(); !c) return c;
        if (auto s = r.skip(); !s) return s;
        continue;
      }
      if (seen[i]) return std::unexpected(duplicate_field(**key));
      if (auto c = r.colon(); !c) return c;
      if (auto e = fields[i].read(r, value); !e) return std::unexpected(r.fix(std::move(e.error())));
      seen[i] = true;
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].presence == Presence::Required) return std::unexpected(missing_field(fields[i].name));
    return {};
  }();
  auto closed = r.close_object();
  if (!body) return std::unexpected(r.fix(std::move(body.error())));
  if (!closed) return std::unexpected(std::move(closed.error()));
  return value;
}

// A whole text holding one record, then only blanks.
template <class T>
Result<T> parse_record(std::string_view text, const Record<T>& record, T value = T{}) {
  Reader r(text);
  auto v = read_record(r, record, std::move(value));
  if (!v) return v;
  if (auto e = r.end(); !e) return std::unexpected(std::move(e.error()));
  return v;
}

// ---- words (variants without fields)

// A word from a list, as its index: a JSON string, or a one-member object {word: null}.
// An unknown word fails with "unknown variant `{}`, expected {}"; another value with
// "expected value".
Result<std::size_t> read_word(Reader& r, std::span<const std::string_view> words);

}  // namespace json
