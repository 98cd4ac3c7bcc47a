// libFuzzer entry for the TOML reader and the configuration readers over it. Build with
//   clang++ -std=c++23 -fsanitize=fuzzer,address,undefined -I. platform/toml/*.cpp \
//     dorv-core/src/config/*.cpp platform/text/*.cpp (without *_test.cpp, *_fuzz.cpp) -lfmt -lutf8proc
// The properties checked are those of dorv-core/src/config/input_check.hpp.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dorv-core/src/config/input_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!dorv_core::config::input_properties_hold(std::string_view(reinterpret_cast<const char*>(data), size)))
    std::abort();
  return 0;
}
