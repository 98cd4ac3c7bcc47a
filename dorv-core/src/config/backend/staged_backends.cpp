/*
 * Turns staged backends into the final backend list, matching probe overlays to backends by name
 * and deciding when an overlay or an override set may change a backend. finish_staged_backends
 * first drains the pending overlays through attach_probe_records. It then copies each entry,
 * applies its overlay only if the overrides keep its destination, applies the overrides and
 * normalises the destination. effective_backend_list makes the same copies with only the overlay
 * and normalisation. Warnings go through warn_backend_dropin, which emits each distinct text once
 * per process.
 */
#include "dorv-core/src/config/backend/staged_backends.hpp"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "dorv-core/src/config/config_events.hpp"

namespace dorv_core::config::backend {
namespace {

bool set_and_not_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

// Kind and api change only when the probe gave them, and the probed model is taken only for an
// Instance server.
void apply_overlay(const ProbeOverlay& p, BackendConfig& b) {
  if (p.kind) b.kind = p.kind;
  if (p.api) b.api = p.api;
  if (p.serving == ProbeOverlay::Serving::Multiplexer) b.serving = ServingMode::Multiplexer;
  if (p.serving == ProbeOverlay::Serving::Instance) {
    b.serving = ServingMode::Instance;
    if (p.model) b.model = p.model;
  }
}

// An endpoint wins. With both an endpoint and a model path, an Embedded kind is dropped; with only
// a non-empty model path, the backend becomes an Embedded instance; with neither, nothing changes.
void normalise_destination(BackendConfig& b) {
  if (!b.endpoint.empty()) {
    if (b.kind == BackendKind::Embedded) b.kind.reset();
  } else if (set_and_not_empty(b.model_path)) {
    b.kind = BackendKind::Embedded;
    b.serving = ServingMode::Instance;
  }
}

// The destination an override set gives, omitted and empty parts counting as absent; none
// when it gives neither.
std::optional<Destination> override_destination(const BackendOverrides& o) {
  Destination d;
  if (set_and_not_empty(o.url)) d.endpoint = o.url;
  if (set_and_not_empty(o.model_path)) d.model_path = o.model_path;
  if (!d.endpoint && !d.model_path) return std::nullopt;
  return d;
}

}  // namespace

Destination clone_destination(const BackendConfig& b) {
  Destination d;
  if (!b.endpoint.empty()) d.endpoint = b.endpoint;
  if (set_and_not_empty(b.model_path)) d.model_path = b.model_path;
  return d;
}

// A model path without an endpoint counts only when the kind is unset or Embedded; with kind
// OpenAi it gives no destination.
bool has_destination(const BackendConfig& b) {
  if (!b.endpoint.empty()) return true;
  return set_and_not_empty(b.model_path) && (!b.kind || *b.kind == BackendKind::Embedded);
}

// Scanning stops at the second match and keeps the first position: searching names a, b, a for a
// gives Several at 0.
NameMatch find_backend_by_name(const std::vector<StagedBackend>& staged, std::string_view name) {
  NameMatch m;
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (staged[i].config.name != name) continue;
    if (m.kind == NameMatch::Kind::None) {
      m = {NameMatch::Kind::One, i};
    } else {
      m.kind = NameMatch::Kind::Several;
      break;
    }
  }
  return m;
}

void stage_default_backend(StagedBackends& staged, BackendConfig backend) {
  staged.entries.push_back(StagedBackend{std::move(backend), std::nullopt, std::nullopt});
}

std::vector<BackendConfig> effective_backend_list(const std::vector<StagedBackend>& staged) {
  std::vector<BackendConfig> out;
  out.reserve(staged.size());
  for (const StagedBackend& s : staged) {
    BackendConfig b = s.config;
    if (s.probe) apply_overlay(*s.probe, b);
    normalise_destination(b);
    out.push_back(std::move(b));
  }
  return out;
}

void warn_backend_dropin(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string>* reported = new std::set<std::string>();
  {
    std::lock_guard lock(mutex);
    // A repeated text makes insert fail and the call returns; the event is emitted only after the
    // lock is released.
    if (!reported->insert(text).second) return;
  }
  emit_config_event({"WARN", "dorv_core::config::backend", text, {}});
}

void attach_probe_records(StagedBackends& staged) {
  std::vector<ProbeOverlay> pending = std::move(staged.pending);
  staged.pending.clear();
  for (ProbeOverlay& p : pending) {
    NameMatch m = find_backend_by_name(staged.entries, p.backend);
    if (m.kind == NameMatch::Kind::None) {
      warn_backend_dropin(fmt::format("{}: probe record names an unconfigured backend — ignored (delete the file)", p.path));
      continue;
    }
    if (m.kind == NameMatch::Kind::Several) {
      warn_backend_dropin(fmt::format("{}: several staged backends share this name — probe record not attached", p.path));
      continue;
    }
    StagedBackend& target = staged.entries[m.position];
    // The overlay is attached only where the backend's non-empty endpoint equals the probed one
    // byte for byte and no model path is set; any other case warns with both endpoints.
    if (!target.config.endpoint.empty() && target.config.endpoint == p.endpoint &&
        !set_and_not_empty(target.config.model_path)) {
      target.probe = std::move(p);
      continue;
    }
    warn_backend_dropin(fmt::format(
        "{}: probe record's destination does not match the configured backend (configured={}, probed={}) — not "
        "overlaid",
        p.path, target.config.endpoint, p.endpoint));
  }
}

std::vector<BackendConfig> finish_staged_backends(StagedBackends& staged) {
  attach_probe_records(staged);
  std::vector<BackendConfig> out;
  out.reserve(staged.entries.size());
  for (const StagedBackend& s : staged.entries) {
    BackendConfig b = s.config;
    const Destination configured = clone_destination(b);
    std::optional<Destination> edited = s.overrides ? override_destination(*s.overrides) : std::nullopt;
    const Destination effective = edited.value_or(configured);
    // An override url u on endpoint e gives {u} against {e} and drops the overlay. An empty url
    // and no model path give no override destination, so effective equals configured and the
    // overlay applies.
    if (s.probe && effective == configured) apply_overlay(*s.probe, b);
    if (s.overrides) {
      apply_backend_overrides(*s.overrides, b);
      // Overrides that moved the backend but left its tiers empty give it all four tiers.
      if (edited && b.tiers.empty()) b.tiers = {Tier::Fast, Tier::Standard, Tier::Complex, Tier::Review};
    }
    normalise_destination(b);
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace dorv_core::config::backend
