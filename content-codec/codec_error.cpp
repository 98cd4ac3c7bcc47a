/*
 * Builds CodecError and StoreError values through named constructors that set the kind and only
 * the fields that kind's text uses. text() renders each kind as a fixed message. StoreError wraps
 * a CodecError for its Codec kind and returns that error's text unchanged. The backend cause is
 * left out of StoreError::text and reaches a message only through store_error_message.
 */
#include "content-codec/codec_error.hpp"

#include <fmt/format.h>

namespace content_codec {

CodecError CodecError::encode_failed(WriteFault f) {
  CodecError e{Kind::Encode};
  e.encode = std::move(f);
  return e;
}

CodecError CodecError::decode_failed(Fault f) {
  CodecError e{Kind::Decode};
  e.decode = std::move(f);
  return e;
}

CodecError CodecError::mismatch(std::string expected, std::string computed) {
  CodecError e{Kind::Mismatch};
  e.expected = std::move(expected);
  e.computed = std::move(computed);
  return e;
}

CodecError CodecError::invalid_cid(std::string message) {
  CodecError e{Kind::InvalidCid};
  // The message is copied into `cause` before being moved into `message`. Reversing the two lines
  // would leave `cause` holding a moved-from string.
  e.cause = message;
  e.message = std::move(message);
  return e;
}

CodecError CodecError::profile(std::string message) {
  CodecError e{Kind::Profile};
  e.message = std::move(message);
  return e;
}

std::string CodecError::text() const {
  switch (kind) {
    case Kind::Encode:
      return "failed to encode value as canonical dag-cbor: " + encode.text();
    case Kind::Decode:
      return "failed to decode value from canonical dag-cbor: " + decode.text();
    case Kind::Mismatch:
      return fmt::format("content verification failed: expected {}, computed {}", expected, computed);
    case Kind::NotCanonical:
      return "bytes are valid CBOR but not canonical dag-cbor (re-encoding differs from the input)";
    case Kind::RoundTrip:
      return "typed round-trip mismatch: re-encoding the decoded value differs from the input";
    case Kind::InvalidCid:
      return "invalid CID: " + message;
    case Kind::Profile:
      return "CID is not the content-addressable profile: " + message;
  }
  // Reached only for a kind value outside the enumerators; it yields an empty text.
  return {};
}

// Every value other than Get maps to "insert".
std::string_view store_op_word(StoreOp op) { return op == StoreOp::Get ? "get" : "insert"; }

StoreError StoreError::not_found(const Cid& cid) {
  StoreError e{Kind::NotFound};
  e.cid = cid;
  return e;
}

StoreError StoreError::from_codec(CodecError c) {
  StoreError e{Kind::Codec};
  e.codec = std::move(c);
  return e;
}

StoreError StoreError::backend(StoreOp op, std::string cause) {
  StoreError e{Kind::Backend};
  e.op = op;
  e.cause = std::move(cause);
  return e;
}

StoreError StoreError::collision(const Cid& cid) {
  StoreError e{Kind::Collision};
  e.cid = cid;
  return e;
}

StoreError StoreError::identity_mismatch(const Cid& cid) {
  StoreError e{Kind::IdentityMismatch};
  e.cid = cid;
  return e;
}

std::string StoreError::text() const {
  switch (kind) {
    case Kind::NotFound:
      return "node not found: " + cid.to_string();
    case Kind::Codec:
      return codec.text();
    case Kind::Backend:
      // The cause is not part of this text; store_error_message is what adds it.
      return fmt::format("store backend error during {}", store_op_word(op));
    case Kind::Collision:
      return fmt::format("content-id collision: {} already holds different bytes", cid.to_string());
    case Kind::IdentityMismatch:
      return fmt::format("typed read did not preserve the identity named by {}", cid.to_string());
  }
  return {};
}

std::string store_error_message(const StoreError& e) {
  if (e.kind == StoreError::Kind::Backend) {
    // For example, backend(Get, "record bytes exceed limit 5") becomes "Get: record bytes exceed
    // limit 5".
    return fmt::format("{}: {}", e.op == StoreOp::Get ? "Get" : "Insert", e.cause);
  }
  return e.text();
}

}  // namespace content_codec
