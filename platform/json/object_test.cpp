/*
 * Checks that json::Object behaves like a map ordered by the bytes of its keys, and which member
 * wins when a key repeats. The first test goes through operator[], emplace, insert_or_assign,
 * try_emplace, lookup, both forms of erase and lower_bound, then writes the result. The second
 * compares a braced list, from_members and parse on the same repeated keys.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace {

// Keys in iteration order, which is the object's sorted order.
std::vector<std::string> keys(const json::Object& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o) out.push_back(k);
  return out;
}

TEST(JsonObject, ReadsLikeAnOrderedMap) {
  json::Object o;
  o["b"] = json::Value(1);
  o["B"] = json::Value(2);
  o["a"] = json::Value(3);
  // Byte order, not alphabetical: 'B' (0x42) sorts before 'a' (0x61).
  EXPECT_EQ(keys(o), (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_TRUE(o.emplace("c", json::Value(4)).second);
  auto again = o.emplace("c", json::Value(5));
  EXPECT_FALSE(again.second);
  EXPECT_EQ(again.first->second, json::Value(4));
  EXPECT_FALSE(o.insert_or_assign("c", json::Value(6)).second);
  EXPECT_EQ(o.at("c"), json::Value(6));
  EXPECT_TRUE(o.try_emplace("d", json::Value(nullptr)).second);
  EXPECT_EQ(o.size(), 5u);
  EXPECT_TRUE(o.contains("d"));
  EXPECT_EQ(o.count("e"), 0u);
  EXPECT_EQ(o.find("e"), o.end());
  EXPECT_THROW((void)o.at("e"), std::out_of_range);
  EXPECT_EQ(o.erase("B"), 1u);
  EXPECT_EQ(o.erase("B"), 0u);
  o.erase(o.find("a"));
  EXPECT_EQ(keys(o), (std::vector<std::string>{"b", "c", "d"}));
  // "bb" is above "b" and below "c", so the first key not below it is "c".
  EXPECT_EQ(o.lower_bound("bb")->first, "c");
  EXPECT_TRUE(o["new"].is_null());
  EXPECT_EQ(json::write(json::Value(o)), "{\"b\":1,\"c\":6,\"d\":null,\"new\":null}");
}

TEST(JsonObject, RepeatedKeys) {
  // A braced list keeps the first of two members with one key, as a map does; a text keeps the
  // last, and so does from_members.
  json::Object listed{{"k", json::Value(1)}, {"a", json::Value(2)}, {"k", json::Value(3)}};
  EXPECT_EQ(json::write(json::Value(listed)), "{\"a\":2,\"k\":1}");
  json::Object::Members members;
  for (auto [k, v] : {std::pair{"z", 1}, {"k", 2}, {"a", 3}, {"k", 4}, {"z", 5}, {"k", 6}})
    members.emplace_back(k, json::Value(v));
  EXPECT_EQ(json::write(json::Value(json::Object::from_members(std::move(members)))), "{\"a\":3,\"k\":6,\"z\":5}");
  // The parser agrees with from_members: the last value of each repeated key wins, giving z 5, k 6
  // and a 3.
  EXPECT_EQ(json::write(*json::parse("{\"z\":1,\"k\":2,\"a\":3,\"k\":4,\"z\":5,\"k\":6}")), "{\"a\":3,\"k\":6,\"z\":5}");
  EXPECT_EQ(*json::parse("{\"b\":[1],\"a\":{}}"), json::Value(json::Object{{"a", json::Object{}}, {"b", json::Array{1}}}));
}

}  // namespace
