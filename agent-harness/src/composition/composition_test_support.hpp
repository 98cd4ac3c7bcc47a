// Helpers shared by the composition tests, which build their stores record by record.
#pragma once

#include <gtest/gtest.h>

#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/store/frame_store.hpp"
#include "content-codec/canonical.hpp"
#include "content-codec/records/record_writer.hpp"

namespace agent_harness::composition::testing {

// Puts `record` into `store` under its identifier, which is the result; a failure fails the test.
template <class T>
content_codec::Cid put(store::FrameStore& store, const T& record) {
  auto bytes = codec::encode_record(record);
  EXPECT_TRUE(bytes);
  auto id = content_codec::cid_of_canonical(*bytes);
  EXPECT_TRUE(store.put_record(*bytes, *id));
  return *id;
}

}  // namespace agent_harness::composition::testing
