/*
 * Builds the catalog page a navigating host chooses from. catalog runs under navigate_messages
 * over the view events and charges the call. list_cards then builds the projection and transcript,
 * places a window over the newest entries, widens the protected set through exchange closure, and
 * moves the window start forward until the offered count fits the configured limit. Each offered
 * item becomes a card whose byte cost includes the unpinned non-ordinary members of its exchange
 * group. The page's max_bytes is what remains after reserving the pointer note and host-pinned
 * material. catalog_card_cids turns a page's cards back into identifiers.
 */
#include "agent-harness/src/session/catalog.hpp"

#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/session/projection.hpp"
#include "agent-harness/src/session/projection_rendering.hpp"
#include "agent-harness/src/session/selection.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/take_chars.hpp"
#include "content-codec/profile.hpp"

namespace agent_harness::session {

namespace {

// Characters of a message's text content that a card shows.
constexpr std::size_t kExcerptChars = 160;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  // __builtin_add_overflow reports overflow instead of wrapping; for example, UINT64_MAX - 1 plus
  // 5 gives UINT64_MAX.
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

std::string excerpt(const ::json::Value& message) {
  const ::json::Value* content = message.find("content");
  const std::string* text = content ? content->as_string() : nullptr;
  // Missing or non-string content gives an empty excerpt; otherwise take_chars keeps at most
  // kExcerptChars characters.
  return text ? take_chars(*text, kExcerptChars) : std::string();
}

// Compact length of the pointer note {"content": ..., "role": "user"} for any packet identifier.
std::uint64_t note_length(const Cid& any) {
  ::json::Object note;
  note.emplace("content", reread_pointer_text(any));
  note.emplace("role", "user");
  // The size of the written object is used only for the page's byte reserve.
  return ::json::write(::json::Value(std::move(note))).size();
}

::json::Value cid_texts(const std::vector<Cid>& ids) {
  ::json::Array out;
  for (const Cid& id : ids) out.emplace_back(id.to_string());
  return out;
}

HarnessResult<::json::Value> list_cards(Session& s, std::span<const ::json::Value> messages,
                                        std::uint64_t max_bytes) {
  auto entries = build_projection(s, messages);
  if (!entries) return std::unexpected(entries.error());
  auto listed = transcript(s, messages, *entries);
  if (!listed) return std::unexpected(listed.error());
  const std::vector<TranscriptItem>& items = *listed;
  const std::uint64_t limit = s.config.max_catalog_entries;
  // Whether each item is ordinary, looked up once.
  std::vector<char> plain(items.size());
  // An item is ordinary when it is neither harness material nor derived; the answer is stored once
  // because the loops below ask it repeatedly.
  for (std::size_t i = 0; i < items.size(); ++i) plain[i] = !harness_or_derived(s.events, items[i].event);
  auto ordinary = [&](std::size_t i) { return plain[i] != 0; };

  // Items before index window fall outside the window unless they are protected. For example, 12
  // entries and a limit of 10 give window 2.
  std::size_t window = entries->size() > limit ? entries->size() - limit : 0;
  CidSet protected_closure;
  for (const TranscriptItem& item : items)
    if (item.is_protected) protected_closure.insert(item.event);
  // Items tied by exchange to a protected item become required too, whatever kind they are.
  exchange_closure(items, protected_closure, ClosureOver::AnyItem, s.events);
  auto outside = [&](std::size_t i) {
    return i < window && ordinary(i) && !protected_closure.contains(items[i].event);
  };

  std::uint64_t offered = 0;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (ordinary(i) && (i >= window || protected_closure.contains(items[i].event))) ++offered;
  // Each step past an ordinary unprotected item removes one offer. For example, with a limit of 3,
  // 5 ordinary items, window 2 and item 0 protected, offered is 4; passing item 2 leaves 3 and
  // window 3.
  for (; offered > limit && window < items.size(); ++window)
    if (ordinary(window) && !protected_closure.contains(items[window].event)) --offered;

  std::vector<Cid> host_pinned;
  ItemCursor cursor{items};
  while (auto found = find_protected_derived(cursor, s.events)) host_pinned.push_back(*found);
  CidSet pinned_closure(host_pinned.begin(), host_pinned.end());
  exchange_closure(items, pinned_closure, ClosureOver::HarnessOrDerived, s.events);

  // A base of 2 bytes, plus the pointer note sized for the newest entry's event, plus each pinned
  // item's bytes and one more per item.
  std::uint64_t reserved = entries->empty() ? 2 : saturating_add(2, note_length(entries->back().event));
  for (const TranscriptItem& item : items)
    if (pinned_closure.contains(item.event)) reserved = saturating_add(reserved, saturating_add(item.bytes, 1));

  ::json::Array cards;
  // Bounded by both lengths, so messages[i] and (*entries)[i] stay within range.
  const std::size_t n = std::min(entries->size(), items.size());
  for (std::size_t i = 0; i < n; ++i) {
    const TranscriptItem& item = items[i];
    // An item outside the window is its own group member that the catalog does not offer.
    if (!ordinary(i) || outside(i)) continue;
    ::json::Object card;
    card.emplace("cid", item.event.to_string());
    card.emplace("excerpt", excerpt(messages[i]));
    card.emplace("required", protected_closure.contains(item.event));
    card.emplace("role", (*entries)[i].role);
    if (item.call_ids.empty()) {
      // An item that names no call is an exchange group of its own.
      card.emplace("bytes", saturating_add(item.bytes, 1));
      card.emplace("pairs", ::json::Array{});
      cards.emplace_back(std::move(card));
      continue;
    }
    CidSet group{item.event};
    // The card's group is the item's exchange closure over items of any kind.
    exchange_closure(items, group, ClosureOver::AnyItem, s.events);
    bool offerable = true;
    ::json::Array pairs;
    std::set<std::string> call_ids;
    std::uint64_t bytes = saturating_add(item.bytes, 1);
    for (std::size_t j = 0; j < items.size() && offerable; ++j) {
      const TranscriptItem& member = items[j];
      if (!group.contains(member.event)) continue;
      // One group member outside the window drops the whole card, so a partial exchange is never
      // offered.
      if (outside(j)) offerable = false;
      call_ids.insert(member.call_ids.begin(), member.call_ids.end());
      // Ordinary members have their own cards and pinned ones are already in reserved, so only the
      // remaining non-ordinary members add to this card's cost.
      if (!ordinary(j) && !pinned_closure.contains(member.event))
        bytes = saturating_add(bytes, saturating_add(member.bytes, 1));
    }
    if (!offerable) continue;
    // The std::set yields the call identifiers sorted and without duplicates.
    for (const std::string& id : call_ids) pairs.emplace_back(id);
    card.emplace("bytes", bytes);
    card.emplace("pairs", std::move(pairs));
    cards.emplace_back(std::move(card));
  }
  // Moving the window cannot drop protected items, so the cards can still exceed the limit; that
  // is a budget error rather than a shorter page.
  if (cards.size() > limit) return std::unexpected(HarnessError::budget("protected catalog entries"));

  ::json::Object page;
  page.emplace("candidates", std::move(cards));
  page.emplace("host_pinned", cid_texts(host_pinned));
  // For example, max_bytes 1000 with 1200 reserved gives 0, not a wrapped value.
  page.emplace("max_bytes", max_bytes > reserved ? max_bytes - reserved : std::uint64_t{0});
  return ::json::Value(std::move(page));
}

}  // namespace

HarnessResult<::json::Value> catalog(Session& s, std::span<const ::json::Value> messages, std::uint64_t max_bytes) {
  return navigate_messages(s, s.transcript.view_events, [&]() -> HarnessResult<::json::Value> {
    // The call is charged before listing, so a failed charge returns no page.
    if (auto r = charge_call(s); !r) return std::unexpected(r.error());
    return list_cards(s, messages, max_bytes);
  });
}

HarnessResult<std::vector<Cid>> catalog_card_cids(const ::json::Array& candidates) {
  std::vector<Cid> out;
  out.reserve(candidates.size());
  for (const ::json::Value& card : candidates) {
    const ::json::Value* cid = card.is_object() ? card.find("cid") : nullptr;
    const std::string* text = cid ? cid->as_string() : nullptr;
    // A card that is not an object, has no "cid" member, or has a non-string "cid" all fail here.
    if (text == nullptr) return std::unexpected(HarnessError::integrity("catalog card has no CID"));
    auto parsed = content_codec::parse_dag_cbor_cid(*text);
    if (!parsed) return std::unexpected(integrity_from_codec_error(parsed.error()));
    out.push_back(*parsed);
  }
  return out;
}

}  // namespace agent_harness::session
