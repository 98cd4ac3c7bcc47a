#include "platform/blake3/blake3.hpp"

#include <algorithm>

#include "blake3.h"

extern "C" std::size_t blake3_simd_degree(void);

namespace blake3 {

namespace {

// The wide kernels read sixteen 1 KiB chunks side by side, a pattern the processor's stream
// prefetcher follows poorly, so input that has to come from main memory (or is not yet mapped)
// stalls them on every load. One plain pass that reads a byte of each cache line brings a slab
// into cache at sequential speed; the kernel then hashes it from there. A slab fits in the
// second-level cache of current x86-64 processors.
//
// For input that is already in cache the extra pass is pure cost (a few percent), so it is made
// only for input too large to be held there as a whole.
constexpr std::size_t kSlab = std::size_t{256} << 10;
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kFromMemory = std::size_t{16} << 20;

void bring_into_cache(const char* bytes, std::size_t size) {
  const volatile char* p = bytes;
  for (std::size_t i = 0; i < size; i += kCacheLine) (void)p[i];
}

}  // namespace

std::array<std::uint8_t, 32> blake3_256(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  if (bytes.size() < kFromMemory) {
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  } else {
    // Slabs are whole powers of two of chunks, so the library hashes each as one subtree.
    for (std::size_t at = 0; at < bytes.size(); at += kSlab) {
      const std::size_t n = std::min(kSlab, bytes.size() - at);
      bring_into_cache(bytes.data() + at, n);
      blake3_hasher_update(&hasher, bytes.data() + at, n);
    }
  }
  std::array<std::uint8_t, 32> out;
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  return out;
}

std::size_t simd_degree() { return blake3_simd_degree(); }

}  // namespace blake3
