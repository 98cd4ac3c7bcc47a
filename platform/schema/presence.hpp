// The words every record description uses, whatever form it reads or writes (CBOR, JSON, TOML):
// whether a field may be left out of what is read, how a field without a value is written, and
// what a record does with a key it does not describe.
#pragma once

#include <cstdint>

namespace schema {

// Whether a field may be left out of what is read, and what it holds then.
enum class Presence : std::uint8_t {
  Required,  // left out: "missing field `{}`"
  Optional,  // left out: no value
  Default,   // left out: the record's default value
};

// How a field that holds no value is written.
enum class Absent : std::uint8_t {
  Null,  // its key with a null value
  Omit,  // no entry at all
};

// What a record does with a key it does not describe.
enum class UnknownKeys : std::uint8_t {
  Refuse,  // "unknown field `{}`, expected {}"
  Skip,    // its value is read over and dropped
};

}  // namespace schema
