// The composition catalog: an offer of message occurrences a model may choose from (`Catalog`),
// browsed in pages (`Page`) of one card (`Card`) per occurrence. The system only reads these
// records; their writers exist for the byte comparison after each read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/codec/typed_load.hpp"
#include "content-codec/records/record_table.hpp"

namespace agent_harness::codec {

struct Catalog {
  std::optional<Cid> offered;  // left out of the map when absent
  Cid run;
  Cid root;
  Cid request;
  std::optional<Cid> expected_head;
  Cid before;
  Cid universe;
  Cid policy;
  std::optional<Cid> context_revision;
  std::optional<Cid> pin_revision;
  std::optional<Cid> pins;
  std::vector<Entry> entries;
  friend bool operator==(const Catalog&, const Catalog&) = default;
};

struct Card {
  std::string cid;  // an identifier's text, kept as written
  bool parked = false;
  bool required = false;
  std::uint64_t bytes = 0;
  std::string preview;
  friend bool operator==(const Card&, const Card&) = default;
};

struct Page {
  Cid catalog;
  std::optional<Cid> expected_head;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> next_offset;
  std::vector<Card> cards;
  friend bool operator==(const Page&, const Page&) = default;
};

constexpr auto codec_record(std::type_identity<Catalog>) {
  using namespace declare;
  using C = Catalog;
  return record<C>(field("offered", &C::offered, omit_when_absent), field("run", &C::run), field("root", &C::root),
                   field("request", &C::request), field("expected_head", &C::expected_head),
                   field("before", &C::before), field("universe", &C::universe), field("policy", &C::policy),
                   field("context_revision", &C::context_revision), field("pin_revision", &C::pin_revision),
                   field("pins", &C::pins), field("entries", &C::entries));
}

constexpr auto codec_record(std::type_identity<Card>) {
  using namespace declare;
  return record<Card>(field("cid", &Card::cid), field("parked", &Card::parked), field("required", &Card::required),
                      field("bytes", &Card::bytes), field("preview", &Card::preview));
}

constexpr auto codec_record(std::type_identity<Page>) {
  using namespace declare;
  return record<Page>(field("catalog", &Page::catalog), field("expected_head", &Page::expected_head),
                      field("offset", &Page::offset), field("next_offset", &Page::next_offset),
                      field("cards", &Page::cards));
}

HarnessResult<Catalog> decode_catalog(const store::RecordStore& store, const Cid& cid);
HarnessResult<Page> decode_catalog_page(const store::RecordStore& store, const Cid& cid);
CodecResult<Bytes> encode_catalog(const Catalog& catalog);
CodecResult<Bytes> encode_catalog_page(const Page& page);

}  // namespace agent_harness::codec
