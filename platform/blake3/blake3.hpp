// platform/blake3 — BLAKE3 hashing over the reference C implementation.
//
// The C library picks the widest SIMD kernel the processor supports at run time (AVX-512,
// AVX2, SSE4.1, SSE2, then portable code). Input too large to sit in the processor's caches
// is hashed slab by slab, each slab read through once in order before the kernel hashes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace blake3 {

// The 32-byte BLAKE3 digest of `bytes`.
std::array<std::uint8_t, 32> blake3_256(std::string_view bytes);

// How many blocks the selected kernel hashes at once: 1 for portable code, 4 for SSE, 8 for
// AVX2, 16 for AVX-512.
std::size_t simd_degree();

}  // namespace blake3
