// The failures of the content layer (`CodecError`) and of content-addressed stores (`StoreError`),
// each variant with its fixed text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "content-codec/cid.hpp"
#include "content-codec/fault.hpp"

namespace content_codec {

struct CodecError {
  enum class Kind : std::uint8_t { Encode, Decode, Mismatch, NotCanonical, RoundTrip, InvalidCid, Profile };
  Kind kind = Kind::NotCanonical;
  WriteFault encode;       // Encode
  Fault decode;            // Decode
  std::string expected;    // Mismatch: identifier text asked for
  std::string computed;    // Mismatch: identifier text of the bytes
  std::string message;     // InvalidCid, Profile
  std::string cause;       // InvalidCid: the identifier reader's failure, kept as the cause

  static CodecError encode_failed(WriteFault f);
  static CodecError decode_failed(Fault f);
  static CodecError mismatch(std::string expected, std::string computed);
  static CodecError not_canonical() { return {Kind::NotCanonical}; }
  static CodecError round_trip() { return {Kind::RoundTrip}; }
  static CodecError invalid_cid(std::string message);
  static CodecError profile(std::string message);

  // "failed to encode value as canonical dag-cbor: {}", "failed to decode value from canonical
  // dag-cbor: {}", "content verification failed: expected {}, computed {}", "bytes are valid CBOR
  // but not canonical dag-cbor (re-encoding differs from the input)", "typed round-trip mismatch:
  // re-encoding the decoded value differs from the input", "invalid CID: {}", "CID is not the
  // content-addressable profile: {}".
  std::string text() const;
  friend bool operator==(const CodecError&, const CodecError&) = default;
};

enum class StoreOp : std::uint8_t { Get, Insert };
// "get" or "insert".
std::string_view store_op_word(StoreOp op);

struct StoreError {
  enum class Kind : std::uint8_t { NotFound, Codec, Backend, Collision, IdentityMismatch };
  Kind kind = Kind::NotFound;
  Cid cid;              // NotFound, Collision, IdentityMismatch
  CodecError codec;     // Codec
  StoreOp op = StoreOp::Get;  // Backend
  std::string cause;    // Backend: the text of the underlying failure

  static StoreError not_found(const Cid& cid);
  static StoreError from_codec(CodecError e);
  static StoreError backend(StoreOp op, std::string cause);
  static StoreError collision(const Cid& cid);
  static StoreError identity_mismatch(const Cid& cid);

  // "node not found: {}", the codec error's text, "store backend error during {}", "content-id
  // collision: {} already holds different bytes", "typed read did not preserve the identity named
  // by {}".
  std::string text() const;
  friend bool operator==(const StoreError&, const StoreError&) = default;
};

// The message a caller puts into its own error when it converts a store failure: for Backend the
// operation's word "Get" or "Insert", ": " and the cause's text; for every other kind the store
// error's own text.
std::string store_error_message(const StoreError& e);

}  // namespace content_codec
