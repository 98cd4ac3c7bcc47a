// Composition proposals and decisions: a proposal names changes to the context view; a
// submission carries a proposal as the material of a proposal event; a decision records whether
// the changes were accepted and the view that results. The system only reads these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/codec/typed_load.hpp"
#include "content-codec/records/record_table.hpp"

namespace agent_harness::codec {

enum class ChangeAction : std::uint8_t { Include, Park, Summarise };
enum class RefusalCause : std::uint8_t { Stale, InvalidChange, RequiredInput, Capacity, NoProgress, Unsupported };

constexpr auto codec_words(std::type_identity<ChangeAction>) {
  return declare::words<ChangeAction>("Include", "Park", "Summarise");
}
constexpr auto codec_words(std::type_identity<RefusalCause>) {
  return declare::words<RefusalCause>("Stale", "InvalidChange", "RequiredInput", "Capacity", "NoProgress",
                                      "Unsupported");
}

struct Change {
  Cid occurrence;
  ChangeAction action = ChangeAction::Include;
  std::string reason;
  friend bool operator==(const Change&, const Change&) = default;
};

struct Proposal {
  std::optional<Cid> expected_head;
  std::vector<Change> changes;
  std::optional<Cid> inverse;
  friend bool operator==(const Proposal&, const Proposal&) = default;
};

struct Submission {
  std::optional<Cid> queued;  // left out of the map when absent
  Cid catalog;
  Cid actor;
  Proposal proposal;
  friend bool operator==(const Submission&, const Submission&) = default;
};

struct Elision {
  Cid occurrence;
  Cid unit;
  friend bool operator==(const Elision&, const Elision&) = default;
};

// The decision's outcome: the word "Accepted", or A1 from "Refused" to the cause's word.
namespace verdict {
struct Accepted {
  friend bool operator==(const Accepted&, const Accepted&) = default;
};
struct Refused {
  RefusalCause cause = RefusalCause::Stale;
  friend bool operator==(const Refused&, const Refused&) = default;
};
constexpr auto codec_record(std::type_identity<Accepted>) { return declare::record<Accepted>(); }
constexpr auto codec_record(std::type_identity<Refused>) {
  return declare::record<Refused>(declare::field("cause", &Refused::cause)).as_value();
}
using Outcome = std::variant<Accepted, Refused>;
constexpr auto codec_variants(std::type_identity<Outcome>) {
  return declare::variants<Outcome>("Accepted", "Refused");
}
}  // namespace verdict

using DecisionVerdict = verdict::Outcome;

struct Decision {
  std::optional<Cid> queued;  // left out of the map when absent
  std::uint32_t version = 1;
  Cid run;
  Cid root;
  std::optional<Cid> expected_head;
  Cid catalog;
  Cid proposal;  // the proposal event, whose material holds the submission
  Cid actor;
  std::optional<std::string> objective_ref;
  std::optional<Cid> context_revision;
  std::optional<Cid> pin_revision;
  std::optional<Cid> pins;
  Cid policy;
  Cid before;
  std::optional<Cid> after;
  DecisionVerdict outcome;
  std::vector<Elision> elisions;
  std::uint64_t bytes = 0;
  friend bool operator==(const Decision&, const Decision&) = default;
};

constexpr auto codec_record(std::type_identity<Change>) {
  using namespace declare;
  return record<Change>(field("occurrence", &Change::occurrence), field("action", &Change::action),
                        field("reason", &Change::reason));
}

constexpr auto codec_record(std::type_identity<Proposal>) {
  using namespace declare;
  return record<Proposal>(field("expected_head", &Proposal::expected_head), field("changes", &Proposal::changes),
                          field("inverse", &Proposal::inverse));
}

constexpr auto codec_record(std::type_identity<Submission>) {
  using namespace declare;
  using S = Submission;
  return record<S>(field("queued", &S::queued, omit_when_absent), field("catalog", &S::catalog),
                   field("actor", &S::actor), field("proposal", &S::proposal));
}

constexpr auto codec_record(std::type_identity<Elision>) {
  using namespace declare;
  return record<Elision>(field("occurrence", &Elision::occurrence), field("unit", &Elision::unit));
}

constexpr auto codec_record(std::type_identity<Decision>) {
  using namespace declare;
  using D = Decision;
  return record<D>(field("queued", &D::queued, omit_when_absent), field("version", &D::version), field("run", &D::run),
                   field("root", &D::root), field("expected_head", &D::expected_head), field("catalog", &D::catalog),
                   field("proposal", &D::proposal), field("actor", &D::actor),
                   field("objective_ref", &D::objective_ref), field("context_revision", &D::context_revision),
                   field("pin_revision", &D::pin_revision), field("pins", &D::pins), field("policy", &D::policy),
                   field("before", &D::before), field("after", &D::after), field("outcome", &D::outcome),
                   field("elisions", &D::elisions), field("bytes", &D::bytes));
}

HarnessResult<Decision> decode_composition_decision(const store::RecordStore& store, const Cid& cid);
// Given bytes (a proposal event's material): canonical check, typed read, and a re-encoding
// difference reported as CodecError RoundTrip.
CodecResult<Submission> decode_submission(ByteView bytes);
CodecResult<Bytes> encode_submission(const Submission& submission);
CodecResult<Bytes> encode_composition_decision(const Decision& decision);

// The embedded proposal, read from and written into the map of a submission or a queued record.
ReadResult<Proposal> read_proposal(Reader& reader);
WriteResult write_proposal(const Proposal& proposal, Bytes& out);

}  // namespace agent_harness::codec
