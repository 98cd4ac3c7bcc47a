/*
 * Describes the tool exposure, memory and agents records to the shared record reader, giving each
 * field's key, its reader type and its presence. Default fields keep the struct's initial value
 * when the key is absent. The specs are static locals, built on the first call.
 */
#include "dorv-core/src/config/exposure_memory_agents.hpp"

namespace dorv_core::config {

const RecordSpec<ToolExposureConfig>& ToolExposureConfig::spec() {
  using T = ToolExposureConfig;
  static const RecordSpec<T> spec{
      "ToolExposureConfig",
      {
          field<&T::profile, EnumOf<ToolExposureProfile>>("profile", Presence::Default),
          field<&T::schema_budget_pct, U16>("schema_budget_pct", Presence::Default),
          field<&T::max_initial_tools, Usize>("max_initial_tools", Presence::Default),
          field<&T::supports_dynamic_catalog, Bool>("supports_dynamic_catalog", Presence::Default),
      },
  };
  return spec;
}

const RecordSpec<MemoryConfig>& MemoryConfig::spec() {
  using M = MemoryConfig;
  static const RecordSpec<M> spec{
      "MemoryConfig",
      {
          field<&M::provider, EnumOf<MemoryWindow>>("provider", Presence::Default),
          field<&M::window, Usize>("window", Presence::Default),
          field<&M::context_tokens, U32>("context_tokens", Presence::Optional),
          field<&M::soul_file, String>("soul_file", Presence::Optional),
          field<&M::note_nudge_interval, Usize>("note_nudge_interval", Presence::Default),
          field<&M::extract_notes_on_close, Bool>("extract_notes_on_close", Presence::Default),
          field<&M::disclosure, EnumOf<MemoryDisclosure>>("disclosure", Presence::Default),
      },
  };
  return spec;
}

const RecordSpec<AgentsConfig>& AgentsConfig::spec() {
  using A = AgentsConfig;
  static const RecordSpec<A> spec{
      "AgentsConfig",
      {
          field<&A::enabled, Bool>("enabled", Presence::Default),
          field<&A::path, String>("path", Presence::Optional),
      },
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(ToolExposureConfig, tool_exposure_config)
DORV_CONFIG_RECORD_READERS(MemoryConfig, memory_config)
DORV_CONFIG_RECORD_READERS(AgentsConfig, agents_config)

}  // namespace dorv_core::config
