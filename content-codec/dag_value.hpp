// DagValue: the generic value that canonical DAG-CBOR bytes decode into and that the generic
// encoder writes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "content-codec/bytes.hpp"
#include "content-codec/cid.hpp"

namespace content_codec {

struct DagNull {
  friend bool operator==(DagNull, DagNull) { return true; }
};

// An integer from -2^64 to 2^64 - 1: `magnitude` when not negative, -1 - `magnitude` otherwise
// (the CBOR argument of major type 0 or 1).
struct DagInteger {
  bool negative = false;
  std::uint64_t magnitude = 0;
  friend bool operator==(const DagInteger&, const DagInteger&) = default;
};

struct DagValue;
using DagList = std::vector<DagValue>;
// Keys ordered bytewise; the encoder writes them in canonical order.
using DagMap = std::map<std::string, DagValue, std::less<>>;

struct DagValue {
  std::variant<DagNull, bool, DagInteger, double, std::string, Bytes, DagList, DagMap, Cid> v;

  DagValue() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, DagValue> && std::is_constructible_v<decltype(v), T &&>)
  DagValue(T&& x) : v(std::forward<T>(x)) {}

  friend bool operator==(const DagValue&, const DagValue&) = default;
};

}  // namespace content_codec
