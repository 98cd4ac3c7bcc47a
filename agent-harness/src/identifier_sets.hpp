// Ordered identifier sets and the searches the record verifier's rules are made of. Sets and
// identifier-keyed maps use the identifier order (version, codec, multihash code, digest size,
// digest bytes); lists are walked once, in order.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/codec/proposal_records.hpp"
#include "agent-harness/src/codec/retrieval_records.hpp"

namespace agent_harness {

using content_codec::Cid;
using content_codec::CidSet;

// The set of the identifiers: sorted, repeats dropped, built in one pass.
CidSet cids_to_set(std::span<const Cid> cids);
// The set of the entries' event identifiers.
CidSet entry_cids_to_set(std::span<const codec::Entry> entries);
// The set of `first` (when present) and each part's retrieval event.
CidSet part_cids_to_set(const std::optional<Cid>& first, std::span<const codec::RetrievalPart> parts);

}  // namespace agent_harness

namespace agent_harness::composition {

// The value stored under `cid`, or none.
template <class V>
const V* cid_map_get(const std::map<Cid, V>& map, const Cid& cid) {
  auto it = map.find(cid);
  return it == map.end() ? nullptr : &it->second;
}

// Whether the list holds the identifier (a linear scan).
bool contains_cid(std::span<const Cid> list, const Cid& cid);
bool contains_cid_2(std::span<const Cid> list, const Cid& cid);

}  // namespace agent_harness::composition

namespace agent_harness::composition::verify {

// The first record, in list order, whose identifier (`id_of(record)`) is not in the set.
template <class Record, class IdOf>
const Record* find_unlisted_cid(std::span<const Record> records, const CidSet& set, IdOf id_of) {
  for (const auto& r : records) {
    if (!set.contains(id_of(r))) return &r;
  }
  return nullptr;
}

// Whether every entry's event is in the set (true for no entries).
bool all_entries_listed(std::span<const codec::Entry> entries, const CidSet& set);
// Whether the identifier is present and not in the set.
bool any_cid_unlisted(const std::optional<Cid>& cid, const CidSet& set);

// True at the first change whose occurrence's text is not a key of `offered`, or whose reason is
// blank after trimming Unicode white space, or longer than 4096 bytes; false when all pass.
template <class V>
bool find_cid_text_missing(std::span<const codec::Change> changes, const std::map<std::string, V, std::less<>>& offered);
bool reason_out_of_bounds(std::string_view reason);

// Whether some value (`id_of(value)`) carries the identifier.
template <class Range, class IdOf>
bool map_contains_cid(const Range& values, const Cid& cid, IdOf id_of) {
  return std::ranges::any_of(values, [&](const auto& v) { return id_of(v) == cid; });
}
template <class Range, class IdOf>
bool map_contains_cid_3(const Range& values, const Cid& cid, IdOf id_of) {
  return map_contains_cid(values, cid, id_of);
}
// Whether some value carries the identifier and has no optional identifier recorded
// (`optional_of(value)` is empty).
template <class Range, class IdOf, class OptionalOf>
bool map_contains_cid_2(const Range& values, const Cid& cid, IdOf id_of, OptionalOf optional_of) {
  return std::ranges::any_of(values, [&](const auto& v) { return id_of(v) == cid && !optional_of(v).has_value(); });
}

// True at the first identifier, in list order, that `recorded` lacks or records in another state.
template <class State>
bool find_in_cid_slice(std::span<const std::pair<Cid, State>> expected, const std::map<Cid, State>& recorded) {
  for (const auto& [cid, state] : expected) {
    auto it = recorded.find(cid);
    if (it == recorded.end() || !(it->second == state)) return true;
  }
  return false;
}

template <class V>
bool find_cid_text_missing(std::span<const codec::Change> changes, const std::map<std::string, V, std::less<>>& offered) {
  for (const auto& change : changes) {
    if (!offered.contains(change.occurrence.to_string()) || reason_out_of_bounds(change.reason)) return true;
  }
  return false;
}

}  // namespace agent_harness::composition::verify

namespace agent_harness::session {

// Grows `selection` to its closure over the catalog: repeatedly gather the key texts of the
// selected entries (sorted, without repeats), then add every eligible entry that shares one of
// them, until a pass adds nothing. `id_of(entry)` is the entry's identifier, `keys_of(entry)` its
// key texts, `eligible(entry)` the kernel's eligibility test.
template <class Entry, class IdOf, class KeysOf, class Eligible>
void collect_selection(std::span<const Entry> entries, CidSet& selection, IdOf id_of, KeysOf keys_of, Eligible eligible) {
  for (;;) {
    std::vector<std::string> gathered;
    for (const auto& e : entries) {
      if (!selection.contains(id_of(e))) continue;
      for (const auto& k : keys_of(e)) gathered.emplace_back(k);
    }
    std::sort(gathered.begin(), gathered.end());
    gathered.erase(std::unique(gathered.begin(), gathered.end()), gathered.end());
    if (gathered.empty()) return;
    std::vector<Cid> found;
    for (const auto& e : entries) {
      if (!eligible(e)) continue;
      const auto& keys = keys_of(e);
      bool shares = std::ranges::any_of(keys, [&](const auto& k) {
        return std::binary_search(gathered.begin(), gathered.end(), std::string_view(k),
                                  [](std::string_view a, std::string_view b) { return a < b; });
      });
      if (shares) found.push_back(id_of(e));
    }
    const std::size_t before = selection.size();
    selection.insert(found.begin(), found.end());
    if (selection.size() == before) return;
  }
}

}  // namespace agent_harness::session
