#include "dorv-core/src/config/backend_config.hpp"

namespace dorv_core::config {

const RecordSpec<BackendProvenance>& BackendProvenance::spec() {
  using P = BackendProvenance;
  static const RecordSpec<P> spec{
      "BackendProvenance",
      {
          field<&P::source, String>("source", Absent::Optional),
          field<&P::probed, String>("probed", Absent::Optional),
          field<&P::derived_serving, Bool>("derived_serving", Absent::Optional),
      },
  };
  return spec;
}

const RecordSpec<BackendConfig>& BackendConfig::spec() {
  using B = BackendConfig;
  static const RecordSpec<B> spec{
      "BackendConfig",
      {
          field<&B::name, String>("name", Absent::Default),
          field<&B::endpoint, String>("endpoint", Absent::Default),
          field<&B::slots, NonZeroUsize, Mark::NotOne>("slots", Absent::Default),
          field<&B::model, String>("model", Absent::Optional),
          field<&B::model_path, String>("model_path", Absent::Optional),
          field<&B::tiers, TierList>("tiers", Absent::Default),
          field<&B::kind, EnumOf<BackendKind>>("kind", Absent::Optional),
          field<&B::api, EnumOf<OpenAiApi>>("api", Absent::Optional),
          field<&B::api_key_file, String>("api_key_file", Absent::Optional),
          field<&B::api_key_env, String>("api_key_env", Absent::Optional),
          field<&B::serving, EnumOf<ServingMode>>("serving", Absent::Optional),
          field<&B::managed, EnumOf<ManagedMode>>("managed", Absent::Optional),
          field<&B::engine, EnumOf<BackendEngine>>("engine", Absent::Optional),
          field<&B::host, String>("host", Absent::Optional),
          field<&B::coexist, Bool>("coexist", Absent::Optional),
          field<&B::ram_gib, F64>("ram_gib", Absent::Optional),
          field<&B::card, String>("card", Absent::Optional),
          field<&B::capability, RecordOf<Capability>>("capability", Absent::Optional),
          field<&B::provenance, RecordOf<BackendProvenance>>("provenance", Absent::Optional),
      },
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(BackendProvenance, backend_provenance)
DORV_CONFIG_RECORD_READERS(BackendConfig, backend_config)

Read<std::vector<BackendConfig>> read_backend_config_list_from_value(toml::Node& value) {
  return ListOf<RecordOf<BackendConfig>>::read<TreeFlavour>(value);
}
Read<std::vector<Tier>> read_tier_list_from_value(toml::Node& value) { return TierList::read<TreeFlavour>(value); }
Read<std::vector<Tier>> read_tier_list_from_document(const toml::Value& value) {
  return TierList::read<DocumentFlavour>(value);
}

}  // namespace dorv_core::config
