/*
 * Converts a store error into a harness error of kind Storage that carries the store's message.
 */
#include "agent-harness/src/codec/typed_load.hpp"

namespace agent_harness {

HarnessError codec_error_to_harness_error(const StoreError& error) {
  return HarnessError::storage(content_codec::store_error_message(error));
}

}  // namespace agent_harness
