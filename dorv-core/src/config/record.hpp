// Record descriptions and the one reader that serves them all.
//
// A record is described once: its name, its fields in declaration order (key, aliases,
// reader, absent rule, an optional check run right after the value is read, write mark)
// and its unknown-key policy. The description drives the document reader, the value-tree
// reader, the key matcher, the expected-name list and the two writers of emit.hpp (the
// configuration writer's value tree and the dump). A record type's default-constructed
// value holds every default; an absent optional field stays empty.
//
// Forms a record accepts (both flavours; differences in flavour.hpp):
//   table      keys visited in ascending byte order, first fault wins
//   array      fields by position; missing trailing fields take their absent rule
//   date-time  a string (value tree) or a one-entry table (document)
//
// Written, a record is a table of its fields in declaration order (the table keeps its keys
// in byte order). The configuration writer leaves out an optional field without a value
// and a field whose mark says so; the dump holds every field.
#pragma once

#include <algorithm>
#include <bitset>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "dorv-core/src/config/flavour.hpp"
#include "dorv-core/src/config/value_readers.hpp"
#include "platform/schema/presence.hpp"

namespace dorv_core::config {

// Presence (required, optional, default) and the unknown-key policy are the words every record
// description shares.
using schema::Presence;
using schema::UnknownKeys;

// When the configuration writer writes a field that is not optional (an optional one is
// written only when it holds a value).
enum class Mark : std::uint8_t {
  Always,    // whatever it holds
  NonEmpty,  // left out when the list, map or string is empty
  NotOne,    // left out when the value is 1
};

template <class R>
struct FieldSpec {
  std::string_view key;
  std::vector<std::string_view> aliases;
  Presence absent = Presence::Default;
  Read<void> (*read_document)(const toml::Value&, R&) = nullptr;
  Read<void> (*read_value)(toml::Node&, R&) = nullptr;
  // A check beyond the value's type, run right after the value is read.
  Read<void> (*check)(const R&) = nullptr;
  // The field's value for the configuration writer; no value when it is left out.
  Written<std::optional<toml::Node>> (*write)(const R&) = nullptr;
  Written<json::Value> (*dump)(const R&) = nullptr;
};

template <class R>
struct RecordSpec {
  std::string_view name;
  std::vector<FieldSpec<R>> fields;
  UnknownKeys unknown = UnknownKeys::Skip;

  // "struct <name>".
  std::string expecting() const { return fmt::format("struct {}", name); }

  // Every accepted key in declaration order, a field's own key and aliases together in
  // ascending byte order.
  std::vector<std::string_view> expected_names() const {
    std::vector<std::string_view> out;
    for (const auto& f : fields) {
      std::vector<std::string_view> names = f.aliases;
      names.push_back(f.key);
      std::sort(names.begin(), names.end());
      out.insert(out.end(), names.begin(), names.end());
    }
    return out;
  }

  // The field index of a key; fields.size() for a key this record ignores.
  Read<std::size_t> match_key(std::string_view key) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto& f = fields[i];
      if (f.key.size() == key.size() && f.key == key) return i;
      for (std::string_view alias : f.aliases)
        if (alias.size() == key.size() && alias == key) return i;
    }
    if (unknown == UnknownKeys::Refuse) return Fail(unknown_field(key, expected_names()));
    return fields.size();
  }
};

namespace detail {

template <class M>
struct member_of;
template <class C, class T>
struct member_of<T C::*> {
  using Record = C;
  using Type = T;
};

template <auto Member, class Rd, class F>
Read<void> read_member(typename F::In v, typename member_of<decltype(Member)>::Record& record) {
  auto value = Rd::template read<F>(v);
  if (!value) return Fail(std::move(value.error()));
  record.*Member = std::move(*value);
  return {};
}

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <auto Member, class Rd, Mark M>
Written<std::optional<toml::Node>> write_member(const typename member_of<decltype(Member)>::Record& record) {
  const auto& value = record.*Member;
  using T = std::remove_cvref_t<decltype(value)>;
  if constexpr (is_optional<T>) {
    if (!value) return std::nullopt;
    return Rd::template write<toml::Node>(*value);
  } else {
    if constexpr (M == Mark::NonEmpty) {
      if (value.empty()) return std::nullopt;
    } else if constexpr (M == Mark::NotOne) {
      if (value == 1) return std::nullopt;
    }
    return Rd::template write<toml::Node>(value);
  }
}

template <auto Member, class Rd>
Written<json::Value> dump_member(const typename member_of<decltype(Member)>::Record& record) {
  const auto& value = record.*Member;
  if constexpr (is_optional<std::remove_cvref_t<decltype(value)>>) {
    if (!value) return Emit<json::Value>::absent();
    return Rd::template write<json::Value>(*value);
  } else {
    return Rd::template write<json::Value>(value);
  }
}

}  // namespace detail

// Declares one field: `Member` is read and written with reader type `Rd`; `M` is its
// write mark.
template <auto Member, class Rd, Mark M = Mark::Always>
FieldSpec<typename detail::member_of<decltype(Member)>::Record> field(
    std::string_view key, Presence absent, std::vector<std::string_view> aliases = {},
    Read<void> (*check)(const typename detail::member_of<decltype(Member)>::Record&) = nullptr) {
  using R = typename detail::member_of<decltype(Member)>::Record;
  using T = typename detail::member_of<decltype(Member)>::Type;
  static_assert(M == Mark::Always || !detail::is_optional<T>, "an optional field is written when it holds a value");
  static_assert(M != Mark::NonEmpty || requires(const T& t) { t.empty(); }, "only a list, map or string can be empty");
  static_assert(M != Mark::NotOne || std::is_integral_v<T>, "only an integer can be 1");
  return FieldSpec<R>{key,
                      std::move(aliases),
                      absent,
                      &detail::read_member<Member, Rd, DocumentFlavour>,
                      &detail::read_member<Member, Rd, TreeFlavour>,
                      check,
                      &detail::write_member<Member, Rd, M>,
                      &detail::dump_member<Member, Rd>};
}

// Where a field's check failure is placed: at the field's value, or left for the enclosing
// reader to place at the whole record (a positional element has no position of its own).
enum class CheckAt : std::uint8_t { Value, Record };

template <class F, class R>
Read<void> read_field(const FieldSpec<R>& f, typename F::In v, R& record, CheckAt check_at = CheckAt::Value) {
  Read<void> r;
  if constexpr (F::kDocument) r = f.read_document(v, record);
  else r = f.read_value(v, record);
  if (!r) {
    F::place(r.error(), v);
    return r;
  }
  if (f.check) r = f.check(record);
  if (!r && check_at == CheckAt::Value) F::place(r.error(), v);
  return r;
}

// The most fields a record may declare.
inline constexpr std::size_t kMaxFields = 64;

template <class F, class R>
Read<R> read_record_table(const RecordSpec<R>& spec, typename F::In v) {
  R record{};
  std::bitset<kMaxFields> seen;
  const std::size_t n = spec.fields.size();
  if (n > kMaxFields) return Fail(ReadError(fmt::format("struct {} declares more than {} fields", spec.name, kMaxFields)));
  for (std::size_t i = 0; i < F::entry_count(v); ++i) {
    std::string key = F::entry_key(v, i);
    auto index = spec.match_key(key);
    if (!index) {
      F::place_key(index.error(), v, i);
      return Fail(std::move(index.error()));
    }
    auto&& value = F::entry_value(v, i);
    if (*index == n) {
      if (auto r = F::skip(value); !r) {
        F::place(r.error(), value);
        return Fail(std::move(r.error().prefix_key(std::move(key))));
      }
      continue;
    }
    const FieldSpec<R>& f = spec.fields[*index];
    if (seen[*index]) {
      ReadError e = duplicate_field(f.key);
      F::place_key(e, v, i);
      return Fail(std::move(e));
    }
    if (auto r = read_field<F>(f, value, record); !r) return Fail(std::move(r.error().prefix_key(std::move(key))));
    seen[*index] = true;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!seen[i] && spec.fields[i].absent == Presence::Required) return Fail(missing_field(spec.fields[i].key));
  return record;
}

template <class F, class R>
Read<R> read_record_positional(const RecordSpec<R>& spec, typename F::In v) {
  R record{};
  const std::size_t n = spec.fields.size();
  const std::size_t length = F::item_count(v);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < length) {
      if (auto r = read_field<F>(spec.fields[i], F::item(v, i), record, CheckAt::Record); !r)
        return Fail(std::move(r.error()));
    } else if (spec.fields[i].absent == Presence::Required) {
      return Fail(invalid_length(i, fmt::format("struct {} with {} element{}", spec.name, n, n == 1 ? "" : "s")));
    }
  }
  if (F::kRefuseSurplus && length > n) return Fail(invalid_length(length, "fewer elements in array"));
  return record;
}

// Reads a record in either flavour. Errors the record raises about itself carry no key
// and no position; the enclosing reader adds both.
template <class F, class R>
Read<R> read_record(const RecordSpec<R>& spec, typename F::In v) {
  switch (F::kind(v)) {
    case toml::Kind::Table: return read_record_table<F>(spec, v);
    case toml::Kind::Array: return read_record_positional<F>(spec, v);
    case toml::Kind::DateTime:
      if constexpr (F::kDocument) {
        toml::Value table = F::datetime_as_table(v);
        return read_record_table<F>(spec, table);
      }
      [[fallthrough]];
    default: return Fail(wrong_kind<F>(v, spec.expecting()));
  }
}

// Writes a record as a table of its fields, in either form of emit.hpp.
template <class Out, class R>
Written<Out> write_record(const RecordSpec<R>& spec, const R& record) {
  Out table = Emit<Out>::table();
  for (const FieldSpec<R>& f : spec.fields) {
    if constexpr (Emit<Out>::kDump) {
      auto value = f.dump(record);
      if (!value) return std::unexpected(std::move(value.error()));
      Emit<Out>::set(table, std::string(f.key), std::move(*value));
    } else {
      auto value = f.write(record);
      if (!value) return std::unexpected(std::move(value.error()));
      if (*value) Emit<Out>::set(table, std::string(f.key), std::move(**value));
    }
  }
  return table;
}

// The reader type of a described record: R declares `static const RecordSpec<R>& spec();`.
template <class R>
struct RecordOf {
  using T = R;
  template <class F>
  static Read<T> read(typename F::In v) {
    return read_record<F>(R::spec(), v);
  }
  template <class Out>
  static Written<Out> write(const T& v) {
    return write_record<Out>(R::spec(), v);
  }
};

// The reader type of a record read and written by another description of its fields (the
// same keys under a stricter unknown-key policy, say).
template <class R, const RecordSpec<R>& (*Spec)()>
struct RecordWith {
  using T = R;
  template <class F>
  static Read<T> read(typename F::In v) {
    return read_record<F>(Spec(), v);
  }
  template <class Out>
  static Written<Out> write(const T& v) {
    return write_record<Out>(Spec(), v);
  }
};

}  // namespace dorv_core::config

// Defines match_<stem>_key, read_<stem>_from_value and read_<stem>_from_document for a
// described record.
#define DORV_CONFIG_RECORD_READERS(Type, stem)                                        \
  Read<std::size_t> match_##stem##_key(std::string_view key) {                        \
    return Type::spec().match_key(key);                                               \
  }                                                                                   \
  Read<Type> read_##stem##_from_value(toml::Node& value) {                            \
    return RecordOf<Type>::read<TreeFlavour>(value);                                  \
  }                                                                                   \
  Read<Type> read_##stem##_from_document(const toml::Value& value) {                  \
    return RecordOf<Type>::read<DocumentFlavour>(value);                              \
  }
