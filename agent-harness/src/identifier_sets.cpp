/*
 * Builds ordered identifier sets from lists, entries and retrieval parts by sorting and removing
 * repeats before building each set. It also provides the list scan and the reason-bounds test that
 * the verifier's rules use.
 */
#include "agent-harness/src/identifier_sets.hpp"

#include "platform/text/white_space.hpp"

namespace agent_harness {

namespace {
// A set built from identifiers sorted and de-duplicated first, then inserted in order.
CidSet sorted_set(std::vector<Cid> cids) {
  std::sort(cids.begin(), cids.end());
  cids.erase(std::unique(cids.begin(), cids.end()), cids.end());
  // The input is already sorted and free of repeats when the set is built from it.
  return CidSet(cids.begin(), cids.end());
}
}  // namespace

CidSet cids_to_set(std::span<const Cid> cids) { return sorted_set(std::vector<Cid>(cids.begin(), cids.end())); }

CidSet entry_cids_to_set(std::span<const codec::Entry> entries) {
  std::vector<Cid> cids;
  cids.reserve(entries.size());
  for (const auto& e : entries) cids.push_back(e.event);
  return sorted_set(std::move(cids));
}

CidSet part_cids_to_set(const std::optional<Cid>& first, std::span<const codec::RetrievalPart> parts) {
  std::vector<Cid> cids;
  cids.reserve(parts.size() + 1);
  // When present, first is added like any other identifier. If it equals a part's event, the set
  // holds that identifier once.
  if (first) cids.push_back(*first);
  for (const auto& p : parts) cids.push_back(p.event);
  return sorted_set(std::move(cids));
}

}  // namespace agent_harness

namespace agent_harness::composition {

bool contains_cid(std::span<const Cid> list, const Cid& cid) { return std::ranges::find(list, cid) != list.end(); }
// Forwards to contains_cid and gives the same linear-scan result.
bool contains_cid_2(std::span<const Cid> list, const Cid& cid) { return contains_cid(list, cid); }

}  // namespace agent_harness::composition

namespace agent_harness::composition::verify {

bool all_entries_listed(std::span<const codec::Entry> entries, const CidSet& set) {
  return std::ranges::all_of(entries, [&](const codec::Entry& e) { return set.contains(e.event); });
}

bool any_cid_unlisted(const std::optional<Cid>& cid, const CidSet& set) { return cid.has_value() && !set.contains(*cid); }

// The limit counts bytes, not characters. A reason of "  " is out of bounds, 4096 bytes is in
// bounds and 4097 bytes is out.
bool reason_out_of_bounds(std::string_view reason) { return text::trim(reason).empty() || reason.size() > 4096; }

}  // namespace agent_harness::composition::verify
