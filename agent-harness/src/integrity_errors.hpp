// Harness errors of kind Integrity built from the failures the kernel and the record verifier
// meet while checking: codec, UTF-8 and JSON failures, packet parents, and plain messages. None
// of them fails.
#pragma once

#include <cstddef>
#include <string>

#include "agent-harness/src/harness_error.hpp"
#include "content-codec/codec_error.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace agent_harness {

// The codec error's text.
HarnessError integrity_from_codec_error(content_codec::CodecError error);
// "invalid utf-8 sequence of {} bytes from index {}" or "incomplete utf-8 byte sequence from index {}".
HarnessError integrity_from_utf8_error(const text::Utf8Error& error);
// "decoded packet has {} parents: v0 mints a CHAIN, ..." with the number of parents.
HarnessError integrity_packet_parents(std::size_t parents);
// The reader's message, followed by " at line {} column {}" when the error has a position.
HarnessError integrity_from_json_error(::json::Error error);
// The display text of a unit-minting or event-admission failure (any error with `fmt()`).
template <class MintError>
HarnessError integrity_from_mint_error(const MintError& error) {
  return HarnessError::integrity(error.fmt());
}
template <class EventError>
HarnessError integrity_from_event_error(const EventError& error) {
  return HarnessError::integrity(error.fmt());
}
// A copy of the message.
HarnessError integrity(std::string message);
HarnessError integrity_2(std::string message);
HarnessError integrity_3(std::string message);

}  // namespace agent_harness
