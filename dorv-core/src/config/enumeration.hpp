// Enumeration words: each enumeration is a table of words (aliases included) in the order
// of its expected list, and one reader serves every enumeration in both forms:
//   "word"               the word itself
//   { word = {} }        a one-entry table whose value is an empty table or array
// and writes a variant as its primary word.
// Checks run in a fixed order: the kind, the number of entries, the word, the value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorv-core/src/config/emit.hpp"
#include "dorv-core/src/config/flavour.hpp"

namespace dorv_core::config {

struct Word {
  std::string_view text;
  std::uint8_t variant;
  bool primary;  // the word the system writes for its variant
};

struct EnumSpec {
  std::string_view name;
  std::span<const Word> words;  // in the order of the expected list

  std::vector<std::string_view> expected() const;
  // Exact, case-sensitive comparison of the whole text; aliases give their variant.
  Read<std::uint8_t> match(std::string_view word) const;
  // The primary word of a variant.
  std::string_view word_of(std::uint8_t variant) const;
};

// Reads a variant number by the rules above.
template <class F>
Read<std::uint8_t> read_word(const EnumSpec& spec, typename F::In v) {
  auto placed = [&](ReadError e, auto&& where) {
    F::place(e, where);
    return Fail(std::move(e));
  };
  switch (F::kind(v)) {
    case toml::Kind::String: {
      std::string word = F::take_string(v);
      auto r = spec.match(word);
      if (!r) return placed(std::move(r.error()), v);
      return r;
    }
    case toml::Kind::Table: {
      std::size_t n = F::entry_count(v);
      if (n == 0) return placed(ReadError("wanted exactly 1 element, found 0 elements"), v);
      if (n > 1) return placed(ReadError("wanted exactly 1 element, more than 1 element"), v);
      auto r = spec.match(F::entry_key(v, 0));
      if (!r) {
        F::place_key(r.error(), v, 0);
        return placed(std::move(r.error()), v);
      }
      auto&& inner = F::entry_value(v, 0);
      switch (F::kind(inner)) {
        case toml::Kind::Table:
          if (!F::is_empty_container(inner)) return placed(ReadError("expected empty table"), inner);
          return r;
        case toml::Kind::Array:
          if (!F::is_empty_container(inner)) return placed(ReadError("expected empty array"), inner);
          return r;
        default:
          return placed(ReadError("expected table, found " + std::string(kind_name(F::kind(inner)))), inner);
      }
    }
    default: return placed(F::enum_wrong_kind(), v);
  }
}

// Specialised for each enumeration type (words.hpp).
template <class E>
const EnumSpec& enum_spec();

template <class E>
struct EnumOf {
  using T = E;
  template <class F>
  static Read<T> read(typename F::In v) {
    auto r = read_word<F>(enum_spec<E>(), v);
    if (!r) return Fail(std::move(r.error()));
    return static_cast<E>(*r);
  }
  // The variant's primary word.
  template <class Out>
  static Written<Out> write(T v) {
    return Emit<Out>::string(std::string(enum_spec<E>().word_of(static_cast<std::uint8_t>(v))));
  }
};

template <class E>
Read<E> match_word(std::string_view word) {
  auto r = enum_spec<E>().match(word);
  if (!r) return Fail(std::move(r.error()));
  return static_cast<E>(*r);
}

template <class E>
std::string_view word_of(E variant) {
  return enum_spec<E>().word_of(static_cast<std::uint8_t>(variant));
}

}  // namespace dorv_core::config
