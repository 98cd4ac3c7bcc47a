/*
 * Checks and builds the views that a session's composition catalogs offer: confirming that a
 * proposed view only appends to an offered catalog, cutting a catalog's inventory into pages of
 * cards, and reloading the pages recorded for a catalog. Both checks first require the catalog to
 * be among the session's offered catalogs, then decode it from the session store and resolve its
 * projections through check_composition_sources. Pages draw on the universe projection's entries
 * with their source messages and transcript items, and view_occurrences turns one index range of
 * those into cards.
 */
#include "agent-harness/src/composition/catalog_rules.hpp"

#include <algorithm>
#include <limits>

#include "agent-harness/src/composition/composition_rules.hpp"
#include "agent-harness/src/composition/semantic_pins.hpp"
#include "agent-harness/src/json/json_text.hpp"
#include "agent-harness/src/session/selection.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/take_chars.hpp"

namespace agent_harness::composition {

using content_codec::Cid;

namespace {

constexpr std::size_t kPreviewChars = 96;

}  // namespace

// A view continues the catalog when it repeats the base entries in order and only appends; the
// result is the view with its entries replaced by the universe's entries plus those appended.
HarnessResult<codec::Projection> check_catalog_continuation(const session::Session& s, const Cid& offered,
                                                            const codec::Projection& view) {
  const auto& c = s.composition;
  if (!c.offered_catalogs.contains(offered)) return std::unexpected(HarnessError::access("offered catalog absent"));
  auto earlier = codec::decode_catalog(s.store, offered);
  if (!earlier) return std::unexpected(earlier.error());
  // The catalog must match the current active root and pin revision, and its pin snapshot must
  // still equal the session's.
  if (earlier->root != s.active_root || earlier->pin_revision != c.pin_revision)
    return std::unexpected(HarnessError::proposal("catalog pins changed"));
  auto pins = pin_snapshot_id(s);
  if (!pins) return std::unexpected(pins.error());
  if (earlier->pins != *pins) return std::unexpected(HarnessError::proposal("catalog pins changed"));

  Cid base;
  // If the composition head is unchanged since the catalog was offered, the base is the catalog's
  // before view; otherwise the head must be an accepted decision on this same catalog, and its
  // after view is the base.
  if (earlier->expected_head == c.composition_head) {
    base = earlier->before;
  } else {
    const codec::Decision* head = nullptr;
    if (c.composition_head)
      if (auto it = c.decisions.find(*c.composition_head); it != c.decisions.end()) head = &it->second;
    if (head == nullptr || head->catalog != offered || !std::holds_alternative<codec::verdict::Accepted>(head->outcome))
      return std::unexpected(HarnessError::catalog_head_changed());
    if (!head->after) return std::unexpected(HarnessError::accepted_view_absent());
    base = *head->after;
  }
  auto b = check_composition_sources(s, base);
  if (!b) return std::unexpected(b.error());
  const std::size_t n = b->entries.size();
  // Example: with a base of three entries and a view of five, entries 3 and 4 are the additions; a
  // view shorter than three, or whose first three differ, is refused.
  if (view.entries.size() < n || !std::equal(b->entries.begin(), b->entries.end(), view.entries.begin()))
    return std::unexpected(HarnessError::proposal("catalog view is not an append-only continuation"));
  auto u = check_composition_sources(s, earlier->universe);
  if (!u) return std::unexpected(u.error());

  codec::Projection result = view;
  result.entries = std::move(u->entries);
  for (std::size_t i = n; i < view.entries.size(); ++i) {
    const codec::Entry& added = view.entries[i];
    // An added entry whose event is already in the universe, or was added earlier in the view, is
    // refused.
    if (std::ranges::any_of(result.entries, [&](const codec::Entry& e) { return e.event == added.event; }))
      return std::unexpected(HarnessError::integrity("continued occurrence repeated"));
    result.entries.push_back(added);
  }
  return result;
}

HarnessResult<codec::Page> check_catalog_page(const session::Session& s, const Cid& catalog, std::uint64_t offset,
                                              std::uint64_t count) {
  if (!s.composition.offered_catalogs.contains(catalog))
    return std::unexpected(HarnessError::access("catalog outside session"));
  auto c = codec::decode_catalog(s.store, catalog);
  if (!c) return std::unexpected(c.error());
  auto before = check_composition_sources(s, c->before);
  if (!before) return std::unexpected(before.error());
  auto universe = check_composition_sources(s, c->universe);
  if (!universe) return std::unexpected(universe.error());
  const std::uint64_t n = universe->entries.size();
  // An offset at or past the inventory size, or a count of zero, gives no page.
  if (offset >= n || count == 0)
    return std::unexpected(HarnessError::proposal("catalog offset outside inventory"));
  auto messages = session::entry_source_values(s.store, universe->entries);
  if (!messages) return std::unexpected(messages.error());
  auto items = session::transcript(s, *messages, universe->entries);
  if (!items) return std::unexpected(items.error());
  // Saturating add: offset 5 with the largest count gives the maximum instead of wrapping, so end
  // becomes n.
  const std::uint64_t sum = count > std::numeric_limits<std::uint64_t>::max() - offset
                                ? std::numeric_limits<std::uint64_t>::max()
                                : offset + count;
  const std::uint64_t end = std::min(n, sum);
  codec::Page page;
  page.catalog = catalog;
  page.expected_head = c->expected_head;
  page.offset = offset;
  // Example: 10 entries, offset 4 and count 4 give end 8 and next offset 8; count 6 reaches end 10
  // and leaves next_offset unset.
  if (end < n) page.next_offset = end;
  page.cards = view_occurrences(universe->entries, before->entries, *items, *messages, offset, end);
  return page;
}

std::vector<codec::Card> view_occurrences(std::span<const codec::Entry> universe, std::span<const codec::Entry> before,
                                          std::span<const session::TranscriptItem> items,
                                          std::span<const ::json::Value> messages, std::uint64_t start,
                                          std::uint64_t end) {
  std::vector<codec::Card> cards;
  // Index i addresses universe, items and messages alike, so the three are read as aligned.
  if (end <= start) return cards;
  cards.reserve(end - start);
  for (std::uint64_t i = start; i < end; ++i) {
    codec::Card card;
    card.cid = universe[i].event.to_string();
    // An occurrence is parked when the whole entry is absent from the before view.
    card.parked = std::ranges::find(before, universe[i]) == before.end();
    card.bytes = items[i].bytes;
    card.required = items[i].is_protected;
    // The preview is the message's JSON text passed through take_chars with a limit of 96.
    card.preview = take_chars(json::to_string(messages[i]), kPreviewChars);
    cards.push_back(std::move(card));
  }
  return cards;
}

HarnessResult<std::vector<codec::Page>> load_catalog_pages(const session::Session& s, const Cid& catalog) {
  std::vector<codec::Page> pages;
  auto it = s.composition.catalog_pages.find(catalog);
  // A catalog with no recorded pages yields an empty list, not an error; the first page that fails
  // to decode ends the load with its error.
  if (it == s.composition.catalog_pages.end()) return pages;
  for (const Cid& id : it->second) {
    auto page = codec::decode_catalog_page(s.store, id);
    if (!page) return std::unexpected(page.error());
    pages.push_back(std::move(*page));
  }
  return pages;
}

}  // namespace agent_harness::composition
