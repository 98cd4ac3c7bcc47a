/*
 * Reads and writes the crew clamp's six caveats, each given either as a bare word or as a
 * one-entry table carrying a payload. PayloadWord does the work for both kinds of caveat. Reading
 * tries the carrying table form first and otherwise reads a word; writing picks the form by
 * whether the held value is present. SetOf turns a payload list into an ordered set, so scopes
 * store their elements once and write them sorted. The exported functions read a single scope,
 * generation scope or call allowance in the tree or the document flavour.
 */
#include "dorv-core/src/config/caveats.hpp"

namespace dorv_core::config {
namespace {

// An enumeration of a unit variant (0) and a variant carrying one value (1), read from
// the words of `W` into `Held`, whose one member holds the carried value when present;
// `Payload` reads and writes that value. Written: the unit word, or a one-entry table from
// the second word to the carried value.
template <class W, class Payload, class Held>
struct PayloadWord {
  using T = Held;
  template <class F>
  static Read<T> read(typename F::In v) {
    const EnumSpec& spec = enum_spec<W>();
    // Only a table with exactly one entry, whose key matches the second word (index 1), is read in
    // the carrying form; anything else falls through to the word reader below.
    if (F::kind(v) == toml::Kind::Table && F::entry_count(v) == 1) {
      auto variant = spec.match(F::entry_key(v, 0));
      if (variant && *variant == 1) {
        auto&& inner = F::entry_value(v, 0);
        auto payload = Payload::template read<F>(inner);
        if (!payload) {
          // A failing payload is given the position of the inner value, not of the table, before
          // its error is returned.
          F::place(payload.error(), inner);
          return Fail(std::move(payload.error()));
        }
        return T{std::move(*payload)};
      }
    }
    auto variant = read_word<F>(spec, v);
    if (!variant) return Fail(std::move(variant.error()));
    // A bare "only" or "at_most" lacks its payload, so it is refused as a type mismatch.
    if (*variant == 1) {
      ReadError e = invalid_type("unit variant", "newtype variant");
      F::place(e, v);
      return Fail(std::move(e));
    }
    return T{};
  }
  template <class Out>
  static Written<Out> write(const T& v) {
    const EnumSpec& spec = enum_spec<W>();
    // The structured binding needs Held to have exactly one public member. An empty value writes
    // the first word; a set value writes the table {second word: payload}.
    const auto& [carried] = v;
    if (!carried) return Emit<Out>::string(std::string(spec.word_of(0)));
    auto payload = Payload::template write<Out>(*carried);
    if (!payload) return payload;
    Out table = Emit<Out>::table();
    Emit<Out>::set(table, std::string(spec.word_of(1)), std::move(*payload));
    return table;
  }
};

// A list read into an ordered set, written in ascending order.
template <class Rd>
struct SetOf {
  using T = std::set<typename Rd::T>;
  template <class F>
  static Read<T> read(typename F::In v) {
    auto items = ListOf<Rd>::template read<F>(v);
    if (!items) return Fail(std::move(items.error()));
    // Repeats collapse here: ["b", "a", "b"] becomes {a, b} and is written back as ["a", "b"].
    return T(std::make_move_iterator(items->begin()), std::make_move_iterator(items->end()));
  }
  template <class Out>
  static Written<Out> write(const T& v) { return ListOf<Rd>::template write<Out>(v); }
};

template <class E, class Rd>
using ScopeReader = PayloadWord<CaveatScopeWord, SetOf<Rd>, CaveatScope<E>>;
using AllowanceReader = PayloadWord<CallAllowanceWord, U64, CallAllowance>;

using StringScope = ScopeReader<std::string, String>;
using GenerationScope = ScopeReader<std::uint64_t, U64>;

}  // namespace

const RecordSpec<Caveats>& Caveats::spec() {
  using C = Caveats;
  static const RecordSpec<C> spec{
      "Caveats",
      {
          field<&C::fs_read, StringScope>("fs_read", Presence::Required),
          field<&C::fs_write, StringScope>("fs_write", Presence::Required),
          field<&C::exec, StringScope>("exec", Presence::Required),
          field<&C::net, StringScope>("net", Presence::Required),
          field<&C::max_calls, AllowanceReader>("max_calls", Presence::Required),
          field<&C::valid_for_generation, GenerationScope>("valid_for_generation", Presence::Required),
      },
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(Caveats, caveats)

Read<CaveatScope<std::string>> read_caveat_scope_from_value(toml::Node& value) {
  return StringScope::read<TreeFlavour>(value);
}
Read<CaveatScope<std::string>> read_caveat_scope_from_document(const toml::Value& value) {
  return StringScope::read<DocumentFlavour>(value);
}
Read<CaveatScope<std::uint64_t>> read_generation_scope_from_value(toml::Node& value) {
  return GenerationScope::read<TreeFlavour>(value);
}
Read<CaveatScope<std::uint64_t>> read_generation_scope_from_document(const toml::Value& value) {
  return GenerationScope::read<DocumentFlavour>(value);
}
Read<CallAllowance> read_call_allowance_from_value(toml::Node& value) { return AllowanceReader::read<TreeFlavour>(value); }
Read<CallAllowance> read_call_allowance_from_document(const toml::Value& value) {
  return AllowanceReader::read<DocumentFlavour>(value);
}

}  // namespace dorv_core::config
