/*
 * Defines the key tables by which a backend entry and its provenance table are read, and the list
 * and tier readers built on them. Each spec is a function-local static, built on the first call
 * and shared by every later one. Each entry binds a member to a key name, a value reader and a
 * presence. The two macro lines supply the per-record readers. The value readers use TreeFlavour
 * on a mutable node, and the document reader uses DocumentFlavour on a const value.
 */
#include "dorv-core/src/config/backend_config.hpp"

namespace dorv_core::config {

const RecordSpec<BackendProvenance>& BackendProvenance::spec() {
  using P = BackendProvenance;
  static const RecordSpec<P> spec{
      "BackendProvenance",
      {
          field<&P::source, String>("source", Presence::Optional),
          field<&P::probed, String>("probed", Presence::Optional),
          field<&P::derived_serving, Bool>("derived_serving", Presence::Optional),
      },
  };
  return spec;
}

const RecordSpec<BackendConfig>& BackendConfig::spec() {
  using B = BackendConfig;
  // Key order follows the struct's members, and none is Required, so no key is required. Slots are
  // read through NonZeroUsize, in line with the member's rule that it is never 0.
  static const RecordSpec<B> spec{
      "BackendConfig",
      {
          field<&B::name, String>("name", Presence::Default),
          field<&B::endpoint, String>("endpoint", Presence::Default),
          field<&B::slots, NonZeroUsize, Mark::NotOne>("slots", Presence::Default),
          field<&B::model, String>("model", Presence::Optional),
          field<&B::model_path, String>("model_path", Presence::Optional),
          field<&B::tiers, TierList>("tiers", Presence::Default),
          field<&B::kind, EnumOf<BackendKind>>("kind", Presence::Optional),
          field<&B::api, EnumOf<OpenAiApi>>("api", Presence::Optional),
          field<&B::api_key_file, String>("api_key_file", Presence::Optional),
          field<&B::api_key_env, String>("api_key_env", Presence::Optional),
          field<&B::serving, EnumOf<ServingMode>>("serving", Presence::Optional),
          field<&B::managed, EnumOf<ManagedMode>>("managed", Presence::Optional),
          field<&B::engine, EnumOf<BackendEngine>>("engine", Presence::Optional),
          field<&B::host, String>("host", Presence::Optional),
          field<&B::coexist, Bool>("coexist", Presence::Optional),
          field<&B::ram_gib, F64>("ram_gib", Presence::Optional),
          field<&B::card, String>("card", Presence::Optional),
          field<&B::capability, RecordOf<Capability>>("capability", Presence::Optional),
          field<&B::provenance, RecordOf<BackendProvenance>>("provenance", Presence::Optional),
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
