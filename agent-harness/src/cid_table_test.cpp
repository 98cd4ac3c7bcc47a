// The flat identifier table against std::map as the reference, across growth, repeated keys and
// keys that share their leading digest bytes (one probe run).
#include "agent-harness/src/cid_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "content-codec/canonical.hpp"

namespace agent_harness {
namespace {

using content_codec::Cid;

Cid id(const std::string& seed) { return content_codec::dag_cbor_cid_unchecked(content_codec::as_bytes(seed)); }

TEST(CidTable, AgreesWithAnOrderedMap) {
  std::vector<Cid> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back(id(std::to_string(i % 1700)));  // repeats after 1700
  // Same leading bytes, different tails: equal hashes, told apart by the full comparison.
  for (int i = 0; i < 40; ++i) {
    Cid c = keys[0];
    c.digest[31] = static_cast<std::uint8_t>(i + 1);
    keys.push_back(c);
  }
  Cid raw = keys[1];
  raw.codec = content_codec::kRawCodec;  // same digest, other codec
  keys.push_back(raw);

  for (std::size_t expected : {std::size_t{0}, std::size_t{1}, keys.size()}) {
    CidTable table(expected);
    std::map<Cid, std::uint32_t> reference;
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
      auto [value, inserted] = table.emplace(keys[i], i);
      auto [it, fresh] = reference.emplace(keys[i], i);
      EXPECT_EQ(inserted, fresh);
      EXPECT_EQ(value, it->second);
    }
    EXPECT_EQ(table.size(), reference.size());
    for (const auto& [key, value] : reference) {
      const std::uint32_t* found = table.find(key);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(*found, value);
    }
    for (int i = 1700; i < 1800; ++i) EXPECT_FALSE(table.contains(id(std::to_string(i))));
  }
}

}  // namespace
}  // namespace agent_harness
