#include "platform/blake3/blake3.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string hex(const std::array<std::uint8_t, 32>& d) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : d) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

// The digest b3sum prints for `bytes`, written to a temporary file.
std::string b3sum(const std::string& bytes) {
  auto dir = std::filesystem::temp_directory_path() / ("dorv-b3-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "input";
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::string cmd = "b3sum --no-names " + file.string();
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[128];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  std::filesystem::remove_all(dir);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(Blake3, MatchesB3sum) {
  if (std::system("b3sum --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum is not installed";
  for (std::size_t len : {0u, 1u, 1023u, 1024u, 1025u, 1u << 20}) {
    std::string input(len, '\0');
    for (std::size_t i = 0; i < len; ++i) input[i] = static_cast<char>(i % 251);
    EXPECT_EQ(hex(blake3::blake3_256(input)), b3sum(input)) << len;
  }
}

TEST(Blake3, LargeInputMatchesB3sum) {
  // Input of 16 MiB and more is hashed slab by slab; the digest must not depend on where the
  // slabs end, nor on a tail that is not a whole slab or a whole chunk.
  if (std::system("b3sum --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum is not installed";
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (std::size_t len : {16 * kMiB - 1, 16 * kMiB, 16 * kMiB + 1, 16 * kMiB + 256 * 1024 + 1025, 33 * kMiB + 7}) {
    std::string input(len, '\0');
    for (std::size_t i = 0; i < len; ++i) input[i] = static_cast<char>((i * 7 + i / 1024) % 251);
    EXPECT_EQ(hex(blake3::blake3_256(input)), b3sum(input)) << len;
  }
}

TEST(Blake3, SimdDispatchIsActive) {
  // Every x86-64 processor has SSE2, so runtime dispatch gives at least four lanes; the widest
  // kernel the processor supports is the one chosen.
  std::size_t want = 4;
  if (__builtin_cpu_supports("avx2")) want = 8;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) want = 16;
  EXPECT_EQ(blake3::simd_degree(), want);
}

}  // namespace
