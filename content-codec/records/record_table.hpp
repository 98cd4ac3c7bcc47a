// Declaring records: one description per record drives its canonical writer, its typed reader
// and its key matcher (record_writer.hpp, record_reader.hpp).
//
// A record is a plain struct. Its description is a function found by argument-dependent lookup in
// the record's own namespace:
//
//   struct Span { std::uint64_t start = 0; std::uint64_t end = 0; bool operator==(const Span&) const = default; };
//   constexpr auto codec_record(std::type_identity<Span>) {
//     using namespace content_codec::records::declare;
//     return record<Span>(field("start", &Span::start), field("end", &Span::end));
//   }
//
// Fields are listed in declaration order: that order names them in "unknown field" messages and
// fixes the order in which missing fields are reported; the canonical key order of the bytes is
// computed by the writer. The value kind of a field follows from its member type:
//
//   std::uint64_t, std::uint32_t   unsigned integer, shortest head
//   bool                           F4 / F5
//   double                         FB and eight bytes, finite
//   std::string                    text
//   content_codec::Bytes           byte string
//   content_codec::Cid             link; the field's profile (record by default, `raw_link`) is
//                                  checked while reading
//   std::optional<T>               F6 when absent (or no entry with `omit_when_absent`), else T
//   std::vector<T>                 array in list order (std::vector<Cid>: a link list)
//   std::set<T>                    array in set order (std::set<Cid>: an identifier set)
//   std::map<K, V>                 map from K (text or enumeration word) to V, canonical order
//   json::Value                    a JSON value (objects in canonical key order)
//   a described record             nested map
//   a described word enumeration   its word, a text (codec_words)
//   a described std::variant       a variant without fields as its word, a variant with fields
//                                  as A1 from its word to its field map, a single-value variant
//                                  as A1 from its word to its value (codec_variants)
//
// Word enumerations and variants are described the same way:
//
//   enum class Origin : std::uint8_t { Operator, Model };
//   constexpr auto codec_words(std::type_identity<Origin>) {
//     return content_codec::records::declare::words<Origin>("operator", "model");
//   }
//   using Kind = std::variant<Observation, Verdict>;   // alternatives are described records
//   constexpr auto codec_variants(std::type_identity<Kind>) {
//     return content_codec::records::declare::variants<Kind>("observation", "verdict");
//   }
//
// A record described with `.as_value()` and a single field is written as that field's value
// alone (the content of a single-value variant such as Refused(cause)).
//
// The same description gives the record's JSON form (record_json_writer.hpp,
// record_json_reader.hpp): an object of the fields in declaration order. For reading it, a record
// is `.named("Span")` and an enumeration of variants `.named("Kind")`, for the "struct Span" and
// "struct variant Kind::Verdict" of error texts; an unsigned count declared `usize` reads as
// "usize" in errors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "content-codec/bytes.hpp"
#include "content-codec/cid.hpp"
#include "platform/json/json.hpp"
#include "platform/schema/presence.hpp"

namespace content_codec::records {

enum class LinkProfile : std::uint8_t { Record, Raw };
// How an optional field without a value is written, and what a record does with a key it does
// not describe: the words every record description shares.
using schema::Absent;
using schema::UnknownKeys;

struct FieldOptions {
  LinkProfile profile = LinkProfile::Record;
  Absent absent = Absent::Null;
  // The name of an unsigned integer's range in JSON reading errors ("u64" or "u32" by member
  // type when empty; `usize` for a machine-size count).
  std::string_view integer = {};
};

template <class R, class M>
struct FieldDesc {
  using record_type = R;
  using value_type = M;
  std::string_view name;
  M R::*member;
  FieldOptions options;
};

template <class R, class... F>
struct RecordDesc {
  using record_type = R;
  std::tuple<F...> fields;
  std::array<std::string_view, sizeof...(F)> names;
  UnknownKeys unknown = UnknownKeys::Refuse;
  // When set, keys left out take their values from this record and no field is reported missing.
  R (*defaults)() = nullptr;
  bool value_form = false;
  // The record's name in JSON reading errors ("struct {name}").
  std::string_view name = {};

  static constexpr std::size_t size = sizeof...(F);

  // Keys outside the description have their values read over and dropped.
  constexpr RecordDesc skip_unknown_keys() const {
    RecordDesc d = *this;
    d.unknown = UnknownKeys::Skip;
    return d;
  }
  constexpr RecordDesc with_defaults(R (*make)()) const {
    RecordDesc d = *this;
    d.defaults = make;
    return d;
  }
  constexpr RecordDesc named(std::string_view record_name) const {
    RecordDesc d = *this;
    d.name = record_name;
    return d;
  }
  constexpr RecordDesc as_value() const
    requires(sizeof...(F) == 1)
  {
    RecordDesc d = *this;
    d.value_form = true;
    return d;
  }
};

template <class E, std::size_t N>
struct WordsDesc {
  std::array<std::string_view, N> names;
};

template <class V, std::size_t N>
struct VariantsDesc {
  std::array<std::string_view, N> names;
  // The enumeration's name in JSON reading errors ("struct variant {name}::{alternative}").
  std::string_view name = {};

  constexpr VariantsDesc named(std::string_view variant_name) const {
    VariantsDesc d = *this;
    d.name = variant_name;
    return d;
  }
};

namespace declare {

inline constexpr FieldOptions raw_link{LinkProfile::Raw, Absent::Null};
inline constexpr FieldOptions omit_when_absent{LinkProfile::Record, Absent::Omit};
inline constexpr FieldOptions raw_omit_when_absent{LinkProfile::Raw, Absent::Omit};
inline constexpr FieldOptions usize{LinkProfile::Record, Absent::Null, "usize"};

template <class R, class M>
constexpr FieldDesc<R, M> field(std::string_view name, M R::*member, FieldOptions options = {}) {
  return {name, member, options};
}

template <class R, class... F>
constexpr RecordDesc<R, F...> record(F... fields) {
  static_assert((std::is_same_v<typename F::record_type, R> && ...), "field of another record");
  return {std::tuple<F...>{fields...}, {fields.name...}};
}

template <class E, class... S>
constexpr WordsDesc<E, sizeof...(S)> words(S... names) {
  return {{std::string_view(names)...}};
}

template <class V, class... S>
constexpr VariantsDesc<V, sizeof...(S)> variants(S... names) {
  static_assert(std::variant_size_v<V> == sizeof...(S), "one name per alternative");
  return {{std::string_view(names)...}};
}

}  // namespace declare

// ---- traits over the descriptions (found by argument-dependent lookup) ----

template <class T>
concept DescribedRecord = requires { codec_record(std::type_identity<T>{}); };
template <class T>
concept DescribedWords = std::is_enum_v<T> && requires { codec_words(std::type_identity<T>{}); };
template <class T>
concept DescribedVariant = requires { codec_variants(std::type_identity<T>{}); };

template <DescribedRecord T>
inline constexpr auto record_desc = codec_record(std::type_identity<T>{});
template <DescribedWords T>
inline constexpr auto words_desc = codec_words(std::type_identity<T>{});
template <DescribedVariant T>
inline constexpr auto variants_desc = codec_variants(std::type_identity<T>{});

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_set : std::false_type {};
template <class T>
struct is_set<std::set<T>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V>
struct is_map<std::map<K, V>> : std::true_type {};

// Field names of a record in declaration order.
template <DescribedRecord T>
constexpr std::span<const std::string_view> record_names() {
  return record_desc<T>.names;
}

}  // namespace content_codec::records
