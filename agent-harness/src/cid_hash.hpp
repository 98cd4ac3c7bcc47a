// A hash of identifiers for unordered containers, where the identifier order decides nothing:
// the digest's leading bytes (already uniform) mixed with the codec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "content-codec/cid.hpp"

namespace agent_harness {

struct CidHash {
  std::size_t operator()(const content_codec::Cid& c) const noexcept {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < sizeof h; ++i) h = (h << 8) | c.digest[i];
    return static_cast<std::size_t>(h ^ (c.codec * 0x9e3779b97f4a7c15ULL) ^ c.digest_size);
  }
};

}  // namespace agent_harness
