// JSON values in canonical DAG-CBOR.
#pragma once

#include <expected>

#include "content-codec/codec_error.hpp"
#include "content-codec/dag_value.hpp"
#include "platform/json/json.hpp"

namespace content_codec {

// Objects as maps, integers as CBOR integers, other numbers as 64-bit floats, strings as text,
// arrays as arrays, null as null.
DagValue dag_from_json(const json::Value& value);
// Canonical bytes of a JSON value; Encode for a value canonical DAG-CBOR cannot hold (a
// non-finite float).
std::expected<Bytes, CodecError> encode_json_value(const json::Value& value);

}  // namespace content_codec
