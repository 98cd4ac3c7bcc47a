// The harness's codec namespace uses the generic record machinery of content-codec/records (record
// declarations, the canonical CBOR writer and reader, reader errors) by its unqualified names.
#pragma once

namespace content_codec::records {}

namespace agent_harness::codec {
using namespace content_codec::records;
}  // namespace agent_harness::codec
