// Every sample record: canonical bytes, typed read back to an equal value, the same bytes again,
// and the same through a store by identifier.
#include <gtest/gtest.h>

#include "agent-harness/src/codec/record_samples.hpp"
#include "agent-harness/src/store/map_record_store.hpp"

namespace agent_harness::codec {
namespace {

TEST(RecordSamples, EncodeReadBackAndReencode) {
  for (const auto& s : samples::all()) {
    SCOPED_TRACE(s.name);
    auto bytes = s.encode();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(content_codec::verify_canonical(*bytes).has_value());
    EXPECT_TRUE(s.reads_back(*bytes));
    auto again = s.reread(*bytes);
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(*again, *bytes);
  }
}

TEST(RecordSamples, StoreReadsGiveTheRecordBack) {
  store::MapRecordStore store;
  for (const auto& s : samples::all()) {
    SCOPED_TRACE(s.name);
    auto bytes = s.encode();
    ASSERT_TRUE(bytes.has_value());
    auto cid = content_codec::cid_of_canonical(*bytes);
    ASSERT_TRUE(cid.has_value());
    ASSERT_TRUE(store.put_record(*bytes, *cid).has_value());
    auto loaded = s.loads_back(store, *cid);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_TRUE(*loaded);
  }
}

TEST(RecordSamples, NamesAreDistinct) {
  std::set<std::string> names;
  for (const auto& s : samples::all()) EXPECT_TRUE(names.insert(s.name).second) << s.name;
}

}  // namespace
}  // namespace agent_harness::codec
