// Reading a stored record by its identifier: verified load (the bytes must hash to the
// identifier), canonical check, typed read with every link held to its field's profile, then
// re-encoding with the record's own writer and byte comparison. Every failure is a harness error
// of kind Storage whose text is "frame storage: " and the store error's text.
#pragma once

#include <string_view>

#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/storage_errors.hpp"
#include "agent-harness/src/store/record_store.hpp"
#include "content-codec/records/record_reader.hpp"
#include "content-codec/records/record_writer.hpp"

namespace agent_harness::codec {

using agent_harness::CodecResult;
using agent_harness::HarnessResult;

template <class T>
HarnessResult<T> load_typed(const store::RecordStore& store, const Cid& cid) {
  auto bytes = store.load_record_verified(cid);
  if (!bytes) return std::unexpected(codec_error_to_harness_error(bytes.error()));
  auto value = read_stored_record<T>(*bytes, cid);
  if (!value) return std::unexpected(codec_error_to_harness_error(value.error()));
  return std::move(*value);
}

// The key matcher of a described record: the index of `key` among its field names, or Msg
// "unknown field `{}`, expected {}".
template <DescribedRecord T>
ReadResult<std::size_t> match_record_key(std::string_view key) {
  return match_key(key, record_desc<T>.names);
}

// The word matcher of a described enumeration or variant: the index of `word`, or Msg
// "unknown variant `{}`, expected {}".
template <class E>
ReadResult<std::size_t> match_word(std::string_view word) {
  if constexpr (DescribedWords<E>) {
    return match_variant(word, words_desc<E>.names);
  } else {
    return match_variant(word, variants_desc<E>.names);
  }
}

}  // namespace agent_harness::codec
