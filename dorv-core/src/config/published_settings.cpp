/*
 * Keeps process-wide copies of settings from a resolved Config. The initiative settings sit behind
 * a mutex, and every publish overwrites them. The scratch directory, build directory and lifecycle
 * commands sit in set-once cells, where the first offer wins and later ones are dropped. Readers
 * of those cells take no lock.
 */
#include "dorv-core/src/config/published_settings.hpp"

#include <atomic>
#include <mutex>

#include "dorv-core/src/config/backend/endpoint_locality.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_core::config {
namespace {

// A cell that moves once from empty to its value, which is never freed: readers take no lock.
template <class T>
class SetOnce {
 public:
  void offer(T value) {
    auto* fresh = new T(std::move(value));
    const T* expected = nullptr;
    // A losing offer deletes its own copy. The winning pointer is never freed, so get() can copy
    // from it at any time.
    if (!cell_.compare_exchange_strong(expected, fresh)) delete fresh;
  }
  std::optional<T> get() const {
    const T* v = cell_.load(std::memory_order_acquire);
    return v ? std::optional<T>(*v) : std::nullopt;
  }

 private:
  std::atomic<const T*> cell_{nullptr};
};

SetOnce<std::string> g_scratch_dir;
SetOnce<std::string> g_build_dir;
SetOnce<PhaseCommands> g_lifecycle;
std::mutex g_initiative_mutex;
std::optional<InitiativeConfig> g_initiative;

void offer_dir(SetOnce<std::string>& cell, const std::optional<std::string>& dir) {
  // A directory that is blank after trimming is not offered, so it cannot claim the cell ahead of
  // a later real value.
  if (dir && !text::trim(*dir).empty()) cell.offer(*dir);
}

}  // namespace

void publish_resolved_settings(const Config& config) {
  {
    std::lock_guard lock(g_initiative_mutex);
    // With no initiative section, a default InitiativeConfig is stored, so published_initiative
    // holds a value after any publish.
    g_initiative = config.initiative.value_or(InitiativeConfig{});
  }
  if (config.lifecycle) g_lifecycle.offer(*config.lifecycle);
  if (config.scratch) {
    offer_dir(g_scratch_dir, config.scratch->dir);
    offer_dir(g_build_dir, config.scratch->build_dir);
  }
  if (!config.network.owned_suffixes.empty()) backend::normalise_owned_suffixes(config.network.owned_suffixes);
}

std::optional<InitiativeConfig> published_initiative() {
  std::lock_guard lock(g_initiative_mutex);
  return g_initiative;
}
std::optional<std::string> published_scratch_dir() { return g_scratch_dir.get(); }
std::optional<std::string> published_build_dir() { return g_build_dir.get(); }
std::optional<PhaseCommands> published_lifecycle() { return g_lifecycle.get(); }

}  // namespace dorv_core::config
