// Reading the leading varints of a binary identifier (version, then codec) for the link reader.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "content-codec/bytes.hpp"

namespace agent_harness_py {

// One multiformats unsigned varint (at most ten bytes, shortest form) from the front of `view`,
// which is advanced past it. Failures: "failed to fill whole buffer" when the input ends inside
// the varint, "Failed to decode unsigned varint format" for a malformed one.
std::expected<std::uint64_t, std::string> read_cid_prefix(content_codec::ByteView& view);

}  // namespace agent_harness_py
