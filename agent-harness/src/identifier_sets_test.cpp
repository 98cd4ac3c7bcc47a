// Identifier sets and the verifier's searches.
#include <gtest/gtest.h>

#include <ranges>

#include "agent-harness/src/identifier_sets.hpp"
#include "agent-harness/src/codec/record_samples.hpp"

namespace agent_harness {
namespace {

using codec::samples::raw;
using codec::samples::rec;

// cids_to_set drops the repeated b, leaving three members, and the raw identifier r sorts ahead of
// the record identifiers, so it comes first.
TEST(IdentifierSets, SetsAreSortedWithoutRepeatsRawFirst) {
  const Cid a = rec("a"), b = rec("b"), r = raw("r");
  const Cid list[] = {b, a, r, b};
  const CidSet set = cids_to_set(list);
  ASSERT_EQ(set.size(), 3u);
  EXPECT_EQ(*set.begin(), r);
  // entry_cids_to_set collects only each entry's first identifier. b appears twice, and r, the
  // second field of every entry, is never collected.
  const codec::Entry entries[] = {{b, r, "user", {}}, {a, r, "user", {}}, {b, r, "tool", {}}};
  EXPECT_EQ(entry_cids_to_set(entries), (CidSet{a, b}));
  // part_cids_to_set takes each part's third field, never the shared first one, and adds the
  // pointer when present; std::nullopt adds nothing.
  const codec::RetrievalPart parts[] = {{rec("s"), {}, a}, {rec("s"), {}, b}};
  EXPECT_EQ(part_cids_to_set(rec("pointer"), parts), (CidSet{rec("pointer"), a, b}));
  EXPECT_EQ(part_cids_to_set(std::nullopt, parts), (CidSet{a, b}));
}

TEST(IdentifierSets, Searches) {
  const Cid a = rec("a"), b = rec("b");
  const Cid list[] = {a};
  EXPECT_TRUE(composition::contains_cid(list, a));
  EXPECT_FALSE(composition::contains_cid_2(list, b));
  std::map<Cid, int> map{{a, 1}};
  EXPECT_EQ(*composition::cid_map_get(map, a), 1);
  EXPECT_EQ(composition::cid_map_get(map, b), nullptr);

  const codec::Entry one[] = {{a, raw("m"), "user", {}}};
  // An empty entry list counts as listed in any set, even an empty one. A present identifier is
  // unlisted when the set lacks it, while std::nullopt never is.
  EXPECT_TRUE(composition::verify::all_entries_listed({}, CidSet{}));
  EXPECT_FALSE(composition::verify::all_entries_listed(one, CidSet{}));
  EXPECT_TRUE(composition::verify::all_entries_listed(one, CidSet{a}));
  EXPECT_TRUE(composition::verify::any_cid_unlisted(b, CidSet{a}));
  EXPECT_FALSE(composition::verify::any_cid_unlisted(std::nullopt, CidSet{}));
  const codec::Entry two[] = {{a, raw("m"), "user", {}}, {b, raw("m"), "user", {}}};
  // find_unlisted_cid points at the first element whose projected identifier is outside the set; a
  // is listed, so it stops at b.
  auto* unlisted = composition::verify::find_unlisted_cid<codec::Entry>(two, CidSet{a}, [](const codec::Entry& e) { return e.event; });
  ASSERT_NE(unlisted, nullptr);
  EXPECT_EQ(unlisted->event, b);

  struct Slot {
    Cid id;
    std::optional<Cid> resolved;
  };
  std::map<Cid, Slot> slots{{a, {a, rec("x")}}, {b, {b, std::nullopt}}};
  auto values = slots | std::views::values;
  auto id_of = [](const Slot& s) { return s.id; };
  EXPECT_TRUE(composition::verify::map_contains_cid(values, a, id_of));
  EXPECT_FALSE(composition::verify::map_contains_cid_3(values, rec("c"), id_of));
  // With the resolved projection, map_contains_cid_2 is false for a, whose slot is resolved, and
  // true for b, whose slot is not.
  EXPECT_FALSE(composition::verify::map_contains_cid_2(values, a, id_of, [](const Slot& s) { return s.resolved; }));
  EXPECT_TRUE(composition::verify::map_contains_cid_2(values, b, id_of, [](const Slot& s) { return s.resolved; }));

  const std::pair<Cid, int> expected[] = {{a, 1}, {b, 2}};
  // find_in_cid_slice is true for a list lacking b and for one giving b the value 3, and false for
  // the list equal to expected.
  EXPECT_TRUE(composition::verify::find_in_cid_slice<int>(expected, {{a, 1}}));
  EXPECT_TRUE(composition::verify::find_in_cid_slice<int>(expected, {{a, 1}, {b, 3}}));
  EXPECT_FALSE(composition::verify::find_in_cid_slice<int>(expected, {{a, 1}, {b, 2}}));
}

TEST(IdentifierSets, ProposalReasonsAndOfferedOccurrences) {
  const Cid occ = rec("occ");
  const std::map<std::string, int, std::less<>> offered{{occ.to_string(), 0}};
  auto missing = [&](std::string reason, Cid occurrence) {
    const codec::Change changes[] = {{occurrence, codec::ChangeAction::Include, std::move(reason)}};
    return composition::verify::find_cid_text_missing(std::span<const codec::Change>(changes), offered);
  };
  // A reason of spaces, a tab and one multi-byte sequence counts as missing, and so does one of
  // 4097 bytes, while 4096 bytes passes. A fine reason still fails for an occurrence that was not
  // offered.
  EXPECT_TRUE(missing("   \t\xE3\x80\x80", occ));
  EXPECT_TRUE(missing(std::string(4097, 'r'), occ));
  EXPECT_FALSE(missing(std::string(4096, 'r'), occ));
  EXPECT_TRUE(missing("fine", rec("other")));
}

TEST(IdentifierSets, SelectionClosure) {
  struct Item {
    Cid id;
    std::vector<std::string> keys;
  };
  const Item items[] = {{rec("A"), {"k1"}}, {rec("B"), {"k1", "k2"}}, {rec("C"), {"k2"}}, {rec("D"), {"k3"}}};
  auto id_of = [](const Item& i) { return i.id; };
  auto keys_of = [](const Item& i) -> const std::vector<std::string>& { return i.keys; };
  // The selection grows through shared keys. A reaches B by k1 and B reaches C by k2, so C joins
  // without sharing a key with A, while D's k3 links to nothing.
  CidSet selection{rec("A")};
  session::collect_selection<Item>(items, selection, id_of, keys_of, [](const Item&) { return true; });
  EXPECT_EQ(selection, (CidSet{rec("A"), rec("B"), rec("C")}));
  CidSet none;
  // An empty seed has nothing to grow from and stays empty.
  session::collect_selection<Item>(items, none, id_of, keys_of, [](const Item&) { return true; });
  EXPECT_TRUE(none.empty());
  CidSet ineligible{rec("A")};
  // With B ineligible, A's only link is cut, so neither B nor C, which only B connects, is added.
  session::collect_selection<Item>(items, ineligible, id_of, keys_of, [](const Item& i) { return i.id != rec("B"); });
  EXPECT_EQ(ineligible, (CidSet{rec("A")}));
}

}  // namespace
}  // namespace agent_harness
