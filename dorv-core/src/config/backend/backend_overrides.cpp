/*
 * Keeps the command-line override set in one process-wide slot guarded by a mutex, and writes a
 * set's fields into a backend config. Store and load each take the mutex, and load returns the
 * optional by value, so callers get their own copy.
 */
#include "dorv-core/src/config/backend/backend_overrides.hpp"

#include <mutex>

namespace dorv_core::config::backend {
namespace {

std::mutex g_slot_mutex;
std::optional<BackendOverrides> g_slot;

}  // namespace

// An optional counts once it holds a value, even an empty string, so a set with only
// `--backend-url ""` is present and reaches check_set.
bool BackendOverrides::present() const {
  return ram_gib || name || url || model || model_path || tiers || api_key_env || api_key_file || host || card || api ||
         serving || coexist || engine || kind;
}

void store_backend_overrides(std::optional<BackendOverrides> overrides) {
  std::lock_guard lock(g_slot_mutex);
  g_slot = std::move(overrides);
}

std::optional<BackendOverrides> load_backend_overrides() {
  std::lock_guard lock(g_slot_mutex);
  return g_slot;
}

void apply_backend_overrides(const BackendOverrides& o, BackendConfig& b) {
  // Clearing both fields first lets one destination replace the other: a backend with a model_path
  // that is given a URL ends with the URL and no model_path.
  if (o.url || o.model_path) {
    b.endpoint.clear();
    b.model_path.reset();
  }
  if (o.url) b.endpoint = *o.url;
  if (o.model) b.model = o.model;
  if (o.model_path) b.model_path = o.model_path;
  if (o.tiers) b.tiers = *o.tiers;
  if (o.kind) b.kind = o.kind;
  if (o.api) b.api = o.api;
  if (o.api_key_env) b.api_key_env = o.api_key_env;
  if (o.api_key_file) b.api_key_file = o.api_key_file;
  if (o.serving) b.serving = o.serving;
  if (o.engine) b.engine = o.engine;
  if (o.host) b.host = o.host;
  if (o.coexist) b.coexist = o.coexist;
  if (o.ram_gib) b.ram_gib = o.ram_gib;
  if (o.card) b.card = o.card;
}

}  // namespace dorv_core::config::backend
