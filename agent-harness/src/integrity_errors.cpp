/*
 * Builds Integrity-kind harness errors. The codec, UTF-8 and JSON variants take the failure's own
 * text, the packet variant formats the parent count into a fixed explanation, and integrity_2 and
 * integrity_3 forward to integrity.
 */
#include "agent-harness/src/integrity_errors.hpp"

#include <fmt/format.h>

namespace agent_harness {

HarnessError integrity_from_codec_error(content_codec::CodecError error) { return HarnessError::integrity(error.text()); }

HarnessError integrity_from_utf8_error(const text::Utf8Error& error) { return HarnessError::integrity(error.text()); }

HarnessError integrity_packet_parents(std::size_t parents) {
  // The count is formatted into the message, so 2 gives "decoded packet has 2 parents: ..."
  // followed by the fixed explanation.
  return HarnessError::integrity(fmt::format(
      "decoded packet has {} parents: v0 mints a CHAIN, so a packet has zero parents (genesis) or exactly one. "
      "A node with several has no single `prior`, so it is neither genesis nor following \u2014 a third state no "
      "constructor can mint and no forensic reader can name.",
      parents));
}

HarnessError integrity_from_json_error(::json::Error error) { return HarnessError::integrity(error.text()); }

HarnessError integrity(std::string message) { return HarnessError::integrity(std::move(message)); }
HarnessError integrity_2(std::string message) { return integrity(std::move(message)); }
HarnessError integrity_3(std::string message) { return integrity(std::move(message)); }

}  // namespace agent_harness
