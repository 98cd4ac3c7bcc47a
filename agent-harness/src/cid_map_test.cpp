// The identifier map against std::map as the reference: additions, replacement, lookups of
// absent identifiers, references that survive growth and a move of the whole map.
#include "agent-harness/src/cid_map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "content-codec/canonical.hpp"

namespace agent_harness {
namespace {

using content_codec::Cid;

Cid id(int seed) {
  const std::string text = std::to_string(seed);
  return content_codec::dag_cbor_cid_unchecked(content_codec::as_bytes(text));
}

TEST(CidMap, AgreesWithAnOrderedMap) {
  CidMap<std::string> map;
  std::map<Cid, std::string> reference;
  EXPECT_EQ(map.find(id(0)), map.end());
  EXPECT_THROW((void)map.at(id(0)), std::out_of_range);

  const std::string* first = nullptr;
  for (int i = 0; i < 2000; ++i) {
    auto [it, added] = map.emplace(id(i % 1500), std::to_string(i));
    EXPECT_EQ(added, reference.emplace(id(i % 1500), std::to_string(i)).second);
    if (i == 0) first = &it->second;
  }
  for (int i = 0; i < 1700; i += 7) {
    const std::string value = "replaced " + std::to_string(i);
    auto [it, added] = map.insert_or_assign(id(i), value);
    EXPECT_EQ(added, !reference.contains(id(i)));
    reference.insert_or_assign(id(i), value);
    EXPECT_EQ(it->second, value);
  }
  Cid other_codec = id(1);
  other_codec.codec = content_codec::kRawCodec;  // same digest, another identifier
  EXPECT_FALSE(map.contains(other_codec));
  EXPECT_EQ(first, &map.at(id(0)));  // growth moved no value

  const CidMap<std::string> moved = std::move(map);
  EXPECT_EQ(moved.size(), reference.size());
  EXPECT_EQ(first, &moved.at(id(0)));
  for (const auto& [key, value] : reference) {
    auto it = moved.find(key);
    ASSERT_NE(it, moved.end());
    EXPECT_EQ(it->first, key);
    EXPECT_EQ(it->second, value);
  }
  for (int i = 1700; i < 1900; ++i) EXPECT_FALSE(moved.contains(id(i)));
}

}  // namespace
}  // namespace agent_harness
