#include "dorv-core/src/config/backend_ref.hpp"

namespace dorv_core::config {

const RecordSpec<BackendRef>& BackendRef::spec() {
  using B = BackendRef;
  static const RecordSpec<B> spec{
      "BackendRef",
      {
          field<&B::endpoint, String>("endpoint", Absent::Optional),
          field<&B::model, String>("model", Absent::Optional),
          field<&B::kind, EnumOf<BackendKind>>("kind", Absent::Optional),
          field<&B::api_key_env, String>("api_key_env", Absent::Optional),
          field<&B::api_key_file, String>("api_key_file", Absent::Optional),
      },
      /*reject_unknown=*/true,
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(BackendRef, backend_ref)

}  // namespace dorv_core::config
