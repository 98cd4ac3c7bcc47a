/*
 * Implements paged retrieval of retained material. `read_retrieval` sends a pointer to
 * `read_event`, which reads an admitted event's payload, or to `read_packet`, which builds a JSON
 * array from its units' slices. Both only read, and both stop at the fetch and dereference budgets
 * they are given. `read_page` charges the session's navigation counters, admits one retrieval
 * event per part, stores the page bytes and a receipt node, and appends a `retrieval` record.
 * `verify_record` runs `read_retrieval` again against a recorded receipt and re-registers its
 * events and page text. `read_slice` builds the page object for both paths.
 */
#include "agent-harness/src/session/retrieval.hpp"

#include <algorithm>

#include "agent-harness/src/codec/typed_load.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/store/store_identify.hpp"
#include "content-codec/canonical.hpp"
#include "content-codec/profile.hpp"
#include "platform/text/utf8.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;
namespace jr = codec::journal;

namespace {

// Clamps to UINT64_MAX instead of wrapping. For example, offset 10 plus max_bytes UINT64_MAX gives
// UINT64_MAX, which the callers then cap at the total.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// A reversed span counts as zero bytes.
std::uint64_t span_length(const ev::Span& span) { return span.end >= span.start ? span.end - span.start : 0; }

// An offset equal to the total gives an empty page, and a larger one fails. The budget is checked
// against the whole source length, because the whole source is fetched whatever the window, and
// `fetched` records that full size. There is always exactly one part, so a zero dereference budget
// fails. For example, total 100, offset 90 and max 20 give end 100 and 10 bytes.
HarnessResult<Retrieved> read_event(const Session& s, const Cid& pointer, const EventNode& event,
                                    std::uint64_t offset, std::uint64_t max_bytes, std::uint64_t fetch_budget,
                                    std::uint64_t dereference_budget) {
  auto total = s.store.source_len(event.payload.payload);
  if (!total) return std::unexpected(total.error());
  if (offset > *total) return std::unexpected(HarnessError::proposal("retrieval offset exceeds material"));
  if (*total > fetch_budget || dereference_budget == 0)
    return std::unexpected(HarnessError::budget("retrieval source bytes or dereferences"));
  auto material = s.store.get_source(event.payload.payload);
  if (!material) return std::unexpected(material.error());
  const std::uint64_t end = std::min(saturating_add(offset, max_bytes), *total);
  Retrieved out;
  out.total = *total;
  out.fetched = material->size();
  out.bytes.assign(material->begin() + static_cast<std::ptrdiff_t>(offset),
                   material->begin() + static_cast<std::ptrdiff_t>(end));
  out.parts.push_back(RetrievedPart{pointer, ev::Span{offset, end}, out.bytes});
  return out;
}

// The packet is read as a virtual text: '[' unit0 ',' unit1 ... ']'. `pos` walks it, and only
// units that overlap [offset, end) are fetched and become parts. The budgets are checked before
// each fetch.
HarnessResult<Retrieved> read_packet(const Session& s, const Cid& pointer, const ev::PacketNode& packet,
                                     std::uint64_t offset, std::uint64_t max_bytes, std::uint64_t fetch_budget,
                                     std::uint64_t dereference_budget) {
  const auto& units = packet.payload.units;
  // Applied packet records list one elision event per unit; their absence is a broken invariant.
  const std::vector<Cid>& events = s.packets.packet_events.at(pointer);
  std::vector<const ev::Derivation*> derivations;
  // The length is brackets plus commas plus slices, n + 1 + sum for n ≥ 1, or 2 for "[]". Units of
  // 3 and 4 bytes give 2 + 1 + 7 = 10.
  std::uint64_t total = 2;
  if (!units.empty()) total = units.size() + 1;
  for (const Cid& unit : units) {
    derivations.push_back(&s.packets.admitted_units.at(unit));
    if (__builtin_add_overflow(total, span_length(derivations.back()->span), &total))
      return std::unexpected(HarnessError::packet_size_overflow());
  }
  if (offset > total) return std::unexpected(HarnessError::proposal("retrieval offset exceeds packet"));
  const std::uint64_t end = std::min(saturating_add(offset, max_bytes), total);

  Retrieved out;
  out.total = total;
  auto in_window = [&](std::uint64_t at) { return at >= offset && at < end; };
  std::uint64_t pos = 0;
  if (in_window(pos)) out.bytes.push_back('[');
  ++pos;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (i > 0) {
      if (in_window(pos)) out.bytes.push_back(',');
      ++pos;
    }
    const ev::Derivation& unit = *derivations[i];
    const std::uint64_t len = span_length(unit.span);
    // a and b are the window's bounds relative to this unit's slice. With offset 5, end 8, pos 4
    // and len 3, a = 1 and b = min(8, 7) - 4 = 3.
    const std::uint64_t a = std::max(offset, pos) - pos;
    const std::uint64_t b = std::min(end, pos + len) > pos ? std::min(end, pos + len) - pos : 0;
    if (a < b) {
      // Parts are counted before the fetch, so a budget of k allows k parts.
      if (out.parts.size() >= dereference_budget)
        return std::unexpected(HarnessError::budget("retrieval dereferences"));
      auto source_len = s.store.source_len(unit.source);
      if (!source_len) return std::unexpected(source_len.error());
      // The whole source length must fit in the fetch budget that is left. The subtraction is
      // guarded so it cannot go below zero.
      const std::uint64_t left = fetch_budget > out.fetched ? fetch_budget - out.fetched : 0;
      if (*source_len > left) return std::unexpected(HarnessError::budget("retrieval source bytes"));
      auto material = s.store.get_source(unit.source);
      if (!material) return std::unexpected(material.error());
      out.fetched += material->size();
      // The unit's span is checked against the material only after it has been fetched.
      if (!(unit.span.start <= unit.span.end && unit.span.end <= material->size()))
        return std::unexpected(HarnessError::integrity("elision source span absent"));
      const auto first = material->begin() + static_cast<std::ptrdiff_t>(unit.span.start + a);
      const auto last = material->begin() + static_cast<std::ptrdiff_t>(unit.span.start + b);
      out.bytes.insert(out.bytes.end(), first, last);
      // The part names the unit's elision event at the same index. Its span is relative to the
      // unit's slice, not to the source.
      out.parts.push_back(RetrievedPart{events.at(i), ev::Span{a, b}, content_codec::Bytes(first, last)});
    }
    pos += len;
    // Later units are not fetched. The closing bracket is still emitted if total - 1 lies in the
    // window.
    if (pos >= end) break;
  }
  if (in_window(total - 1)) out.bytes.push_back(']');
  return out;
}

}  // namespace

// Admitted events are looked up before packets. An identifier that is neither is refused with
// Access.
HarnessResult<Retrieved> read_retrieval(const Session& s, const Cid& pointer, std::uint64_t offset,
                                        std::uint64_t max_bytes, std::uint64_t fetch_budget,
                                        std::uint64_t dereference_budget) {
  if (auto it = s.events.find(pointer); it != s.events.end())
    return read_event(s, pointer, it->second, offset, max_bytes, fetch_budget, dereference_budget);
  if (auto it = s.packets.packet_units.find(pointer); it != s.packets.packet_units.end())
    return read_packet(s, pointer, it->second, offset, max_bytes, fetch_budget, dereference_budget);
  return std::unexpected(HarnessError::access("CID absent from authorized session closure"));
}

// The page is built from the stored page bytes. The bytes are also listed as integers, and "text"
// is null unless they are valid UTF-8. "complete" and "next_offset" compare the span end with the
// total.
HarnessResult<::json::Value> read_slice(const Session& s, const Cid& receipt, const codec::RetrievalBody& body) {
  auto bytes = s.store.get_source(body.payload);
  if (!bytes) return std::unexpected(bytes.error());
  ::json::Array values;
  values.reserve(bytes->size());
  for (std::uint8_t b : *bytes) values.emplace_back(std::uint64_t{b});
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  ::json::Object page;
  page.emplace("bytes", std::move(values));
  page.emplace("cid", body.pointer.to_string());
  page.emplace("complete", body.span.end == body.total);
  page.emplace("end", body.span.end);
  page.emplace("next_offset", body.span.end < body.total ? ::json::Value(body.span.end) : ::json::Value(nullptr));
  page.emplace("offset", body.span.start);
  page.emplace("retrieval", receipt.to_string());
  page.emplace("text", text::is_utf8(text) ? ::json::Value(text) : ::json::Value(nullptr));
  page.emplace("total_bytes", body.total);
  return ::json::Value(std::move(page));
}

namespace {

// The bounds are max_bytes in [1, max_slice_bytes] with a dereference still left. The check that
// fetched_bytes does not exceed the maximum keeps the remaining-budget subtraction from wrapping.
HarnessResult<::json::Value> read_page(Session& s, std::string_view cid, std::uint64_t offset,
                                       std::uint64_t max_bytes) {
  Navigation& nav = s.navigation;
  const SessionConfig& c = s.config;
  if (max_bytes == 0 || max_bytes > c.max_slice_bytes || nav.dereferences >= c.max_dereferences)
    return std::unexpected(HarnessError::budget("retrieval bounds"));
  auto pointer = content_codec::parse_dag_cbor_cid(cid);
  if (!pointer) return std::unexpected(integrity_from_codec_error(pointer.error()));
  if (nav.fetched_bytes > c.max_fetched_bytes) return std::unexpected(HarnessError::budget("retrieval bytes"));
  auto read = read_retrieval(s, *pointer, offset, max_bytes, c.max_fetched_bytes - nav.fetched_bytes,
                             c.max_dereferences - nav.dereferences);
  if (!read) return std::unexpected(read.error());
  // Charges apply as soon as the read succeeds, before any event is admitted. Each page costs at
  // least one dereference, even one with no parts, such as "[]".
  nav.fetched_bytes = saturating_add(nav.fetched_bytes, read->fetched);
  nav.dereferences = saturating_add(nav.dereferences, std::max<std::uint64_t>(read->parts.size(), 1));

  codec::RetrievalNode receipt;
  receipt.payload.pointer = *pointer;
  // The end comes from the bytes actually read: offset 90 with 10 bytes gives {90, 100}.
  receipt.payload.span = ev::Span{offset, offset + read->bytes.size()};
  receipt.payload.total = read->total;
  receipt.parents.insert(*pointer);
  for (const RetrievedPart& part : read->parts) {
    // Retrieval reads only admitted events and the elision events of applied packets.
    const EventNode& source = s.events.at(part.source);
    // Each retrieval event inherits the source event's origin and depth and carries the part's
    // bytes. The receipt's parents are the pointer plus every such event.
    auto event = s.admit_event(source.payload.origin, ev::Retrieval{}, part.bytes, CidSet{part.source},
                               CidSet{part.source}, source.payload.depth);
    if (!event) return std::unexpected(event.error());
    receipt.payload.parts.push_back(codec::RetrievalPart{part.source, part.span, *event});
    receipt.parents.insert(*event);
  }
  auto payload = s.store.put_source(read->bytes);
  if (!payload) return std::unexpected(payload.error());
  receipt.payload.payload = *payload;
  auto receipt_id = store::store_retrieval(s.store, receipt);
  if (!receipt_id) return std::unexpected(receipt_id.error());
  if (auto r = s.append(jr::Retrieval{*receipt_id}); !r) return std::unexpected(r.error());
  return read_slice(s, *receipt_id, receipt.payload);
}

}  // namespace

HarnessResult<::json::Value> re_read(Session& s, std::string_view cid, std::uint64_t offset, std::uint64_t max_bytes) {
  return navigate(s, [&] { return read_page(s, cid, offset, max_bytes); });
}

// Range checks come first. The page is then read again with the configuration's full budgets, not
// the session's remaining navigation counters.
HarnessResult<void> verify_record(Session& s, const jr::Retrieval& r) {
  auto node = codec::load_typed<codec::RetrievalNode>(s.store, r.receipt);
  if (!node) return std::unexpected(node.error());
  const codec::RetrievalBody& body = node->payload;
  if (!(body.span.start <= body.span.end && body.span.end <= body.total &&
        body.span.end - body.span.start <= s.config.max_slice_bytes))
    return std::unexpected(HarnessError::integrity("retrieval receipt declares an invalid or oversized range"));
  auto read = read_retrieval(s, body.pointer, body.span.start, body.span.end - body.span.start,
                             s.config.max_fetched_bytes, s.config.max_dereferences);
  if (!read) return std::unexpected(read.error());
  auto differ = [] { return std::unexpected(HarnessError::integrity("retrieval range or retained bytes differ")); };
  if (body.total != read->total) return differ();
  auto page_bytes = s.store.get_source(body.payload);
  if (!page_bytes) return std::unexpected(page_bytes.error());
  // Total, page bytes and part count must all match the new read.
  if (*page_bytes != read->bytes || body.parts.size() != read->parts.size()) return differ();
  CidSet parents{body.pointer};
  for (const codec::RetrievalPart& part : body.parts) parents.insert(part.event);
  if (node->parents != parents)
    return std::unexpected(HarnessError::integrity("retrieval receipt parents differ from followed pointer"));
  for (std::size_t i = 0; i < body.parts.size(); ++i) {
    const codec::RetrievalPart& part = body.parts[i];
    const RetrievedPart& again = read->parts[i];
    // Each part's event must be a Retrieval whose sources are exactly the re-read source and whose
    // payload equals the re-read bytes. It is then entered into the event map.
    auto event = s.check_event_position(part.event);
    if (!event) return std::unexpected(event.error());
    const ev::EventBody& e = event->payload;
    bool same = part.source == again.source && part.span == again.span &&
                std::holds_alternative<ev::Retrieval>(e.kind) && e.sources == CidSet{again.source};
    if (same) {
      auto material = s.store.get_source(e.payload);
      if (!material) return std::unexpected(material.error());
      same = *material == again.bytes;
    }
    if (!same) return std::unexpected(HarnessError::integrity("retrieval artifact provenance differs"));
    s.events.insert_or_assign(part.event, std::move(*event));
  }
  auto page = read_slice(s, r.receipt, body);
  if (!page) return std::unexpected(page.error());
  std::vector<Cid> events;
  for (const codec::RetrievalPart& part : body.parts) events.push_back(part.event);
  // Keyed by the page's compact JSON text. A page with the same text replaces the earlier event
  // list.
  s.transcript.retrieval_texts.insert_or_assign(::json::write(*page), std::move(events));
  return {};
}

}  // namespace agent_harness::session
