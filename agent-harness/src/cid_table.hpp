// A flat table from identifiers to 32-bit values, for the per-call indexes of long conversations
// (positions in a list, first occurrences). Open addressing with linear probing over one array
// of slots, so a lookup touches one or two cache lines instead of a chain of nodes.
//
// The table does not own its keys: each slot points at the identifier it was given, which must
// stay in place and unchanged for the table's life. Entries are never removed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "agent-harness/src/cid_hash.hpp"
#include "content-codec/cid.hpp"

namespace agent_harness {

class CidTable {
 public:
  // Room for `expected` entries without growing.
  explicit CidTable(std::size_t expected) { reset(expected); }

  // The value stored under `key`, and whether it was stored by this call (`value`) or was
  // already there (the earlier value, unchanged).
  std::pair<std::uint32_t, bool> emplace(const content_codec::Cid& key, std::uint32_t value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const std::uint64_t h = CidHash{}(key);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.key == nullptr) {
        slot = Slot{h, &key, value};
        ++size_;
        return {value, true};
      }
      if (slot.hash == h && *slot.key == key) return {slot.value, false};
    }
  }

  // The value stored under `key`, or nullptr.
  const std::uint32_t* find(const content_codec::Cid& key) const {
    const std::uint64_t h = CidHash{}(key);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.key == nullptr) return nullptr;
      if (slot.hash == h && *slot.key == key) return &slot.value;
    }
  }
  bool contains(const content_codec::Cid& key) const { return find(key) != nullptr; }

  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    const content_codec::Cid* key = nullptr;  // nullptr: empty
    std::uint32_t value = 0;
  };

  void reset(std::size_t expected) {
    // At most half full: short probe runs.
    slots_.assign(std::bit_ceil(expected * 2 + 2), Slot{});
    mask_ = slots_.size() - 1;
    size_ = 0;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    reset(old.size());
    for (const Slot& slot : old)
      if (slot.key != nullptr) {
        std::size_t i = slot.hash & mask_;
        while (slots_[i].key != nullptr) i = (i + 1) & mask_;
        slots_[i] = slot;
        ++size_;
      }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace agent_harness
