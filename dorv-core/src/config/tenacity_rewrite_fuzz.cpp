// libFuzzer entry for the rewrite of old [tenacity] tables: any input is rewritten or left alone
// without a crash; a rewrite parses, and leaves nothing more to rewrite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dorv-core/src/config/tenacity_rewrite.hpp"
#include "platform/toml/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto out = dorv_core::config::rewrite_tenacity_table(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!out) return 0;
  if (!toml::parse(out->text)) std::abort();
  if (dorv_core::config::rewrite_tenacity_table(out->text)) std::abort();
  return 0;
}
