/*
 * Converts a store error into a Storage harness error that carries the store error's message text.
 */
#include "agent-harness/src/storage_errors.hpp"

namespace agent_harness {

HarnessError codec_error_to_harness_error(const StoreError& error) {
  return HarnessError::storage(content_codec::store_error_message(error));
}

}  // namespace agent_harness
