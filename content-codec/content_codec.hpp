// content_codec: content identifiers and canonical DAG-CBOR.
//
// Guarantees:
//  * every identifier the layer creates is version 1, BLAKE3-256 (code 0x1e, 32-byte digest), with
//    codec 0x71 for canonical record bytes or 0x55 for material; its text is "b" and unpadded
//    lower-case base32 of its binary form;
//  * canonical DAG-CBOR is written one way only: shortest heads, definite lengths, map keys
//    shortest first then bytewise, 64-bit finite floats, tag 42 links only;
//  * the canonical check decodes with a nesting budget of 256, refuses trailing bytes, re-encodes
//    and accepts only input that reproduces itself byte for byte;
//  * every failure is a value (CodecError, StoreError) with a fixed text; nothing is logged and
//    nothing keeps state between calls.
#pragma once

#include "content-codec/canonical.hpp"
#include "content-codec/cbor_head.hpp"
#include "content-codec/cid.hpp"
#include "content-codec/codec_error.hpp"
#include "content-codec/dag_cbor.hpp"
#include "content-codec/dag_value.hpp"
#include "content-codec/profile.hpp"
