// The scalar, list and map readers, written once over a Flavour (flavour.hpp). Each reader
// type names its result type T, reads one value with read<F>(value) and writes one with
// write<Out>(value) into either form of emit.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dorv-core/src/config/emit.hpp"
#include "dorv-core/src/config/flavour.hpp"
#include "dorv-core/src/config/found.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_core::config {

// The found phrase of a value, or the conversion failure met while forming it.
template <class F>
ReadError wrong_kind(typename F::In v, std::string_view expected) {
  // If describing what was found fails, that failure is returned in place of the type error;
  // otherwise the error names what was found and the expected text, and is placed at v.
  auto found = F::found(v);
  if (!found) return found.error();
  ReadError e = invalid_type(*found, expected);
  F::place(e, v);
  return e;
}

// Takes only integers with an I64 or U64 fit. Within that fit, a negative value, a value above max
// or, when nonzero is set, zero is an invalid value; any other fit is an invalid type. With max
// 65535, 70000 gives an invalid value against u16, and a float gives the wrong-kind error.
template <class F>
Read<std::uint64_t> read_unsigned(typename F::In v, std::uint64_t max, std::string_view expected, bool nonzero = false) {
  switch (F::kind(v)) {
    case toml::Kind::Integer: {
      auto n = F::integer(v);
      if (!n) return Fail(n.error());
      ReadError e;
      switch (n->fit) {
        case toml::IntegerFit::I64:
        case toml::IntegerFit::U64:
          if (!n->negative && std::uint64_t(n->magnitude) <= max && !(nonzero && n->magnitude == 0))
            return std::uint64_t(n->magnitude);
          e = invalid_value(found_integer(*n), expected);
          break;
        default: e = invalid_type(found_integer(*n), expected);
      }
      F::place(e, v);
      return Fail(std::move(e));
    }
    default: return Fail(wrong_kind<F>(v, expected));
  }
}

// Floats pass through. Integers of I64 or U64 fit become doubles, so 3 reads as 3.0, and any other
// fit is an invalid type against f64.
template <class F>
Read<double> read_float(typename F::In v) {
  switch (F::kind(v)) {
    case toml::Kind::Float: return F::floating(v);
    case toml::Kind::Integer: {
      auto n = F::integer(v);
      if (!n) return Fail(n.error());
      if (n->fit == toml::IntegerFit::I64 || n->fit == toml::IntegerFit::U64) return n->as_double();
      ReadError e = invalid_type(found_integer(*n), "f64");
      F::place(e, v);
      return Fail(std::move(e));
    }
    default: return Fail(wrong_kind<F>(v, "f64"));
  }
}

// Text, and in the value tree a date-time as its text.
template <class F>
Read<std::string> read_text(typename F::In v, std::string_view expected) {
  if (F::kind(v) == toml::Kind::String) return F::take_string(v);
  if (F::kDateTimeIsText && F::kind(v) == toml::Kind::DateTime) return F::datetime_text(v);
  return Fail(wrong_kind<F>(v, expected));
}

// Expected is a reference template argument, which is why the names below are namespace-scope
// constants: each instantiation refers to one of them.
template <std::uint64_t Max, const std::string_view& Expected, bool NonZero = false>
struct Unsigned {
  using T = std::uint64_t;
  template <class F>
  static Read<T> read(typename F::In v) {
    return read_unsigned<F>(v, Max, Expected, NonZero);
  }
  template <class Out>
  static Written<Out> write(T v) {
    return Emit<Out>::unsigned_int(v);
  }
};

inline constexpr std::string_view kU16 = "u16", kU32 = "u32", kU64 = "u64", kUsize = "usize",
                                  kNonZeroUsize = "a nonzero usize";

// Wide's maximum bounds the value before the cast, so the cast keeps every value that passes: U16
// stops at 65535 and U32 at 4294967295. Writing widens back through Wide.
template <class Wide, class Narrow>
struct Narrowed {
  using T = Narrow;
  template <class F>
  static Read<T> read(typename F::In v) {
    auto r = Wide::template read<F>(v);
    if (!r) return Fail(r.error());
    return static_cast<Narrow>(*r);
  }
  template <class Out>
  static Written<Out> write(T v) {
    return Wide::template write<Out>(v);
  }
};

using U16 = Narrowed<Unsigned<65535, kU16>, std::uint16_t>;
using U32 = Narrowed<Unsigned<4294967295u, kU32>, std::uint32_t>;
using U64 = Unsigned<UINT64_MAX, kU64>;
using Usize = Unsigned<UINT64_MAX, kUsize>;
using NonZeroUsize = Unsigned<UINT64_MAX, kNonZeroUsize, true>;

struct F64 {
  using T = double;
  template <class F>
  static Read<T> read(typename F::In v) {
    return read_float<F>(v);
  }
  template <class Out>
  static Written<Out> write(T v) {
    return Emit<Out>::floating(v);
  }
};

// Only a TOML boolean passes; a string "true" or the integer 1 is the wrong kind.
struct Bool {
  using T = bool;
  template <class F>
  static Read<T> read(typename F::In v) {
    if (F::kind(v) == toml::Kind::Boolean) return F::boolean(v);
    return Fail(wrong_kind<F>(v, "a boolean"));
  }
  template <class Out>
  static Written<Out> write(T v) {
    return Emit<Out>::boolean(v);
  }
};

struct String {
  using T = std::string;
  template <class F>
  static Read<T> read(typename F::In v) {
    return read_text<F>(v, "a string");
  }
  template <class Out>
  static Written<Out> write(const T& v) {
    return Emit<Out>::string(v);
  }
};

// Reads like String but names path string in errors. Writing refuses a native path whose bytes are
// not UTF-8, returning that failure instead of a value.
struct Path {
  using T = std::filesystem::path;
  template <class F>
  static Read<T> read(typename F::In v) {
    auto s = read_text<F>(v, "path string");
    if (!s) return Fail(s.error());
    return std::filesystem::path(std::move(*s));
  }
  template <class Out>
  static Written<Out> write(const T& v) {
    if (!text::is_utf8(v.native())) return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    return Emit<Out>::string(v.native());
  }
};

// An array read element by element; errors add no key to the path.
template <class Rd>
struct ListOf {
  using T = std::vector<typename Rd::T>;
  // Stops at the first failing element and places the error at it: for StringList, ["a", 1] fails
  // on 1 with expected a string.
  template <class F>
  static Read<T> read(typename F::In v) {
    if (F::kind(v) != toml::Kind::Array) return Fail(wrong_kind<F>(v, "a sequence"));
    T out;
    out.reserve(F::item_count(v));
    for (std::size_t i = 0; i < F::item_count(v); ++i) {
      auto item = Rd::template read<F>(F::item(v, i));
      if (!item) {
        F::place(item.error(), F::item(v, i));
        return Fail(std::move(item.error()));
      }
      out.push_back(std::move(*item));
    }
    return out;
  }
  // Written from any range of the elements (a set as well), in its order.
  template <class Out, class Range = T>
  static Written<Out> write(const Range& v) {
    // The first element that fails to write ends the write with that failure.
    Out out = Emit<Out>::array();
    for (const auto& item : v) {
      auto written = Rd::template write<Out>(item);
      if (!written) return written;
      Emit<Out>::push(out, std::move(*written));
    }
    return out;
  }
};

// A table of named entries, ordered by name; a failing entry puts its name on the path.
template <class Rd>
struct MapOf {
  using T = std::map<std::string, typename Rd::T>;
  template <class F>
  static Read<T> read(typename F::In v) {
    // In the document flavour a date-time value is turned into a table and read again as one.
    if constexpr (F::kDocument) {
      if (F::kind(v) == toml::Kind::DateTime) {
        toml::Value table = F::datetime_as_table(v);
        return read<F>(table);
      }
    }
    // Entries are read in the table's order but land in a std::map, which orders them by key.
    if (F::kind(v) != toml::Kind::Table) return Fail(wrong_kind<F>(v, "a map"));
    T out;
    for (std::size_t i = 0; i < F::entry_count(v); ++i) {
      auto item = Rd::template read<F>(F::entry_value(v, i));
      if (!item) {
        F::place(item.error(), F::entry_value(v, i));
        // The error is placed at the value and then the key is prefixed, so nested maps build the
        // path from the inside out: a bad rate under model m carries m ahead of the record's own
        // key.
        item.error().prefix_key(F::entry_key(v, i));
        return Fail(std::move(item.error()));
      }
      out.emplace(F::entry_key(v, i), std::move(*item));
    }
    return out;
  }
  template <class Out>
  static Written<Out> write(const T& v) {
    // Keys come out in the map's byte order, whatever order they were read in.
    Out out = Emit<Out>::table();
    for (const auto& [key, item] : v) {
      auto written = Rd::template write<Out>(item);
      if (!written) return written;
      Emit<Out>::set(out, key, std::move(*written));
    }
    return out;
  }
};

using StringList = ListOf<String>;
using NamedStrings = MapOf<String>;

}  // namespace dorv_core::config
