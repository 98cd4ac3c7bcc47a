/*
 * Converts the shared varint reader's error into the text the link reader reports; on success the
 * view has been moved past the value.
 */
#include "agent-harness-py/src/codec/cid_prefix.hpp"

#include "content-codec/varint.hpp"

namespace agent_harness_py {

std::expected<std::uint64_t, std::string> read_cid_prefix(content_codec::ByteView& view) {
  auto v = content_codec::read_uvarint(view);
  if (!v) return std::unexpected(std::string(content_codec::varint_error_text(v.error())));
  return *v;
}

}  // namespace agent_harness_py
