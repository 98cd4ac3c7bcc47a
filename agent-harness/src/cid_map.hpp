// A map from identifiers to values for the session's large indexes (admitted events, stored
// records and material), where every use looks a value up by its identifier and none walks the
// map: it keeps no order (a walk would need a sorted copy to keep any output deterministic).
//
// Values are kept in insertion order in chunks that never move, so references stay valid as the
// map grows (and survive a move of the map), and values added together lie together in memory;
// one flat table of hashed slots, at most half full, finds them. Entries are never removed.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "agent-harness/src/cid_hash.hpp"
#include "content-codec/cid.hpp"

namespace agent_harness {

template <class T>
class CidMap {
 public:
  using value_type = std::pair<const content_codec::Cid, T>;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  CidMap() = default;
  CidMap(CidMap&&) noexcept = default;
  CidMap& operator=(CidMap&&) noexcept = default;
  CidMap(const CidMap&) = delete;
  CidMap& operator=(const CidMap&) = delete;

  iterator end() { return nullptr; }
  const_iterator end() const { return nullptr; }
  iterator find(const content_codec::Cid& id) { return slots_.empty() ? nullptr : slots_[slot_of(id)].entry; }
  const_iterator find(const content_codec::Cid& id) const {
    return slots_.empty() ? nullptr : slots_[slot_of(id)].entry;
  }
  bool contains(const content_codec::Cid& id) const { return find(id) != end(); }
  // std::out_of_range when absent: callers use it where absence breaks an invariant.
  const T& at(const content_codec::Cid& id) const {
    const_iterator it = find(id);
    if (it == end()) throw std::out_of_range("identifier is not in the map");
    return it->second;
  }

  // Adds the value unless the identifier is present; the entry and whether it was added.
  std::pair<iterator, bool> emplace(const content_codec::Cid& id, T value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    Slot& slot = slots_[slot_of(id)];
    if (slot.entry != nullptr) return {slot.entry, false};
    slot = Slot{CidHash{}(id), store(id, std::move(value))};
    return {slot.entry, true};
  }
  // Adds the value, or replaces the value of a present identifier.
  std::pair<iterator, bool> insert_or_assign(const content_codec::Cid& id, T value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    Slot& slot = slots_[slot_of(id)];
    if (slot.entry != nullptr) {
      slot.entry->second = std::move(value);
      return {slot.entry, false};
    }
    slot = Slot{CidHash{}(id), store(id, std::move(value))};
    return {slot.entry, true};
  }

  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    value_type* entry = nullptr;  // nullptr: empty
  };
  static constexpr std::size_t kChunk = 256;

  // The position of the slot holding `id`, or of the empty slot where it would go (the table
  // is not empty).
  std::size_t slot_of(const content_codec::Cid& id) const {
    const std::uint64_t h = CidHash{}(id);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.entry == nullptr || (slot.hash == h && slot.entry->first == id)) return i;
    }
  }

  value_type* store(const content_codec::Cid& id, T value) {
    if (chunks_.empty() || chunks_.back().size() == kChunk) {
      chunks_.emplace_back();
      chunks_.back().reserve(kChunk);
    }
    chunks_.back().emplace_back(id, std::move(value));
    ++size_;
    return &chunks_.back().back();
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old)
      if (slot.entry != nullptr) {
        std::size_t i = slot.hash & mask;
        while (slots_[i].entry != nullptr) i = (i + 1) & mask;
        slots_[i] = slot;
      }
  }

  std::vector<std::vector<value_type>> chunks_;  // each reserved to kChunk, never reallocated
  std::vector<Slot> slots_;                      // a power of two in size
  std::size_t size_ = 0;
};

}  // namespace agent_harness
