// Fuzz target for the JSON reader and writer (libFuzzer entry point).
// Invariants: reading never crashes; a value read and written back reads as the same value and
// writes as the same text; typed record reading fails cleanly on anything.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/json/record.hpp"

namespace {
struct Pair {
  std::uint64_t a = 0;
  std::optional<std::string> b;
  std::set<std::string> c;
};
const json::Record<Pair> kPair{"struct Pair",
                               {json::field("a", &Pair::a), json::field("b", &Pair::b, json::Presence::Optional),
                                json::field("c", &Pair::c, json::Presence::Optional)}};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto v = json::parse(text)) {
    const std::string once = json::write(*v);
    auto again = json::parse(once);
    if (!again || *again != *v || json::write(*again) != once) std::abort();
  } else if (!v.error().positioned || v.error().line == 0) {
    std::abort();
  }
  (void)json::parse_record(text, kPair);
  return 0;
}
