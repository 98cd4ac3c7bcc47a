// The reader of the wire format: each record declared once, as its fields in declaration order.
#include "dorv-acp-worker/src/task_reply.hpp"

#include "platform/json/record.hpp"

namespace dorv_acp_worker {

namespace {

using json::field;
using json::Presence;

// null is absent; otherwise one of the twelve words (or a one-key object {word: null}).
json::Result<std::optional<EndReason>> read_end_reason(json::Reader& r) {
  // A JSON null means no reason; null is checked first, so any other token goes on to the word
  // reader.
  auto null = r.null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) return std::optional<EndReason>();
  // The word's position in kEndReasonWords is cast straight to EndReason, and the writer indexes
  // the same table by the enum, so table and enum must keep the same order.
  auto index = json::read_word(r, kEndReasonWords);
  if (!index) return std::unexpected(std::move(index.error()));
  return std::optional<EndReason>(static_cast<EndReason>(*index));
}

// Keys not listed are skipped, so extra keys in the input do not fail the read.
const json::Record<TokenUsage> kTokenUsage{
    "struct TokenUsage",
    {field("input_tokens", &TokenUsage::input_tokens), field("output_tokens", &TokenUsage::output_tokens)},
    json::UnknownKeys::Skip};

const json::Record<UsageTotals> kUsageTotals{
    "struct UsageTotals",
    {field("attempts", &UsageTotals::attempts), field("usage_missing", &UsageTotals::usage_missing),
     field("in_tokens", &UsageTotals::in_tokens), field("out_tokens", &UsageTotals::out_tokens),
     field("usage_complete", &UsageTotals::usage_complete)},
    json::UnknownKeys::Skip};

// Wraps a record reader so that null reads as absent. The lambda captures the record by reference,
// so the record must outlive it; each record passed here is a namespace-level constant.
template <class T>
auto optional_record(const json::Record<T>& record) {
  return [&record](json::Reader& r) -> json::Result<std::optional<T>> {
    auto null = r.null();
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) return std::optional<T>();
    auto v = json::read_record(r, record);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  };
}

// elapsed_ms, model_id and endpoint carry no Optional mark, and the writer always emits them.
// cost_usd uses the default reader, and the wire test shows a null there reads back as absent.
const json::Record<TurnMetrics> kTurnMetrics{
    "struct TurnMetrics",
    {field("elapsed_ms", &TurnMetrics::elapsed_ms),
     field("usage", &TurnMetrics::usage, optional_record(kTokenUsage), Presence::Optional),
     field("attempts", &TurnMetrics::attempts, optional_record(kUsageTotals), Presence::Optional),
     field("cost_usd", &TurnMetrics::cost_usd, Presence::Optional), field("model_id", &TurnMetrics::model_id),
     field("endpoint", &TurnMetrics::endpoint), field("hallucinations", &TurnMetrics::hallucinations, Presence::Optional),
     field("end_reason", &TurnMetrics::end_reason, read_end_reason, Presence::Optional)},
    json::UnknownKeys::Skip};

// The keys and their order match the ones write_task_reply emits.
const json::Record<TaskReply> kTaskReply{
    "struct TaskReply",
    {field("model_id", &TaskReply::model_id), field("content", &TaskReply::content), field("diff", &TaskReply::diff),
     field("empty_diff", &TaskReply::empty_diff), field("diff_applied", &TaskReply::diff_applied),
     field("emission_shape", &TaskReply::emission_shape, Presence::Optional),
     field("raw_emission", &TaskReply::raw_emission, Presence::Optional),
     field("metrics", &TaskReply::metrics, optional_record(kTurnMetrics), Presence::Optional)},
    json::UnknownKeys::Skip};

}  // namespace

// Parses the whole text as one TaskReply object; a failure comes back as the json error result.
json::Result<TaskReply> read_task_reply(std::string_view text) { return json::parse_record(text, kTaskReply); }

}  // namespace dorv_acp_worker
