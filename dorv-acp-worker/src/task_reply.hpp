// dorv_acp_worker — the record a coding worker returns for one turn, and its JSON wire format.
//
// One writer and one reader belong to these records: the writer emits compact JSON with the keys
// in declaration order and optional fields only when present; the reader takes objects (keys in
// any order, unknown keys skipped at any depth) or arrays (values in declaration order), refuses a
// repeated key, and reports every failure with its line and column. What the writer emits reads
// back equal, except that a cost that is not finite is written as null and reads back absent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace dorv_acp_worker {

// Why a turn ended; written as its word.
enum class EndReason : std::uint8_t {
  Completed,
  AwaitingOperator,
  NarrationCapExhausted,
  NarrationFinalRound,
  RoundCap,
  RunAllowance,
  NoProgress,
  Empty,
  Cancelled,
  Failed,
  RepairExhausted,
  VerificationIncomplete,
};

inline constexpr std::array<std::string_view, 12> kEndReasonWords = {
    "completed", "awaiting_operator", "narration_cap_exhausted", "narration_final_round",
    "round_cap", "run_allowance",     "no_progress",             "empty",
    "cancelled", "failed",            "repair_exhausted",        "verification_incomplete",
};

struct TokenUsage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  bool operator==(const TokenUsage&) const = default;
};

struct UsageTotals {
  std::uint32_t attempts = 0;
  std::uint32_t usage_missing = 0;  // attempts that reported no usage
  std::uint64_t in_tokens = 0;
  std::uint64_t out_tokens = 0;
  bool usage_complete = false;
  bool operator==(const UsageTotals&) const = default;
};

struct TurnMetrics {
  std::uint64_t elapsed_ms = 0;
  std::optional<TokenUsage> usage;
  std::optional<UsageTotals> attempts;
  std::optional<double> cost_usd;  // US dollars
  std::string model_id;
  std::string endpoint;
  std::uint32_t hallucinations = 0;
  std::optional<EndReason> end_reason;
  bool operator==(const TurnMetrics&) const = default;
};

struct TaskReply {
  std::string model_id;
  std::string content;
  std::string diff;
  bool empty_diff = true;
  bool diff_applied = false;
  std::optional<std::string> emission_shape;
  std::optional<std::string> raw_emission;
  std::optional<TurnMetrics> metrics;
  bool operator==(const TaskReply&) const = default;
};

// The compact JSON text of `reply`.
std::string write_task_reply(const TaskReply& reply);
// A reply from its JSON text; errors carry their position ("… at line {} column {}").
json::Result<TaskReply> read_task_reply(std::string_view text);

}  // namespace dorv_acp_worker
