// Store and codec failures met while reading or storing a record, as harness errors of kind
// Storage.
#pragma once

#include <expected>

#include "agent-harness/src/harness_error.hpp"
#include "content-codec/codec_error.hpp"

namespace agent_harness {

using content_codec::CodecError;
using content_codec::StoreError;

template <class T>
using CodecResult = std::expected<T, CodecError>;

// A store error as a harness error of kind Storage: for Backend "Get" or "Insert", ": " and the
// cause's text; otherwise the store error's own text.
HarnessError codec_error_to_harness_error(const StoreError& error);
// A codec failure met while reading or storing a record, as the store error Codec converted above.
inline HarnessError codec_error_to_harness_error(CodecError error) {
  return codec_error_to_harness_error(StoreError::from_codec(std::move(error)));
}

}  // namespace agent_harness
