/*
 * Defines the key table for an inline backend reference: five optional keys, built once as a
 * static on the first call and refusing unknown keys, with the macro supplying its readers.
 */
#include "dorv-core/src/config/backend_ref.hpp"

namespace dorv_core::config {

const RecordSpec<BackendRef>& BackendRef::spec() {
  using B = BackendRef;
  static const RecordSpec<B> spec{
      "BackendRef",
      {
          field<&B::endpoint, String>("endpoint", Presence::Optional),
          field<&B::model, String>("model", Presence::Optional),
          field<&B::kind, EnumOf<BackendKind>>("kind", Presence::Optional),
          field<&B::api_key_env, String>("api_key_env", Presence::Optional),
          field<&B::api_key_file, String>("api_key_file", Presence::Optional),
      },
      UnknownKeys::Refuse,
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(BackendRef, backend_ref)

}  // namespace dorv_core::config
