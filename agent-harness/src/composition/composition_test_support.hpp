// Helpers shared by the composition tests, which build their stores record by record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "agent-harness/src/codec/catalog_records.hpp"
#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/session/requests.hpp"
#include "agent-harness/src/session/session.hpp"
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

// A catalog of the session's run and active root offering every entry of `view`, the projection
// of `request`, before and over that projection, under a composition budget of `budget` bytes.
inline codec::Catalog catalog_of(session::Session& s, const session::RecordedRequest& request,
                                 const codec::Projection& view, std::uint64_t budget) {
  codec::Catalog catalog;
  catalog.run = s.run;
  catalog.root = s.active_root;
  catalog.request = request.request;
  catalog.before = catalog.universe = request.projection;
  catalog.policy = put(s.store, codec::CompositionBudget{budget});
  catalog.entries = view.entries;
  return catalog;
}

}  // namespace agent_harness::composition::testing
