#include "platform/blake3/blake3.hpp"

#include "blake3.h"

extern "C" std::size_t blake3_simd_degree(void);

namespace blake3 {

std::array<std::uint8_t, 32> blake3_256(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  std::array<std::uint8_t, 32> out;
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  return out;
}

std::size_t simd_degree() { return blake3_simd_degree(); }

}  // namespace blake3
