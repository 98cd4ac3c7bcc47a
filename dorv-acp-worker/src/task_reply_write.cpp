// The writer of the wire format: one pass into one buffer, no whitespace; optional fields only
// when present, `hallucinations` only when not 0, a cost that is not finite as null.
#include <charconv>
#include <cmath>

#include "dorv-acp-worker/src/task_reply.hpp"

namespace dorv_acp_worker {

namespace {

// Appends ",\"{key}\":" (no comma before the first key of an object).
void key(std::string& out, std::string_view name, bool first = false) {
  // Each object's first key passes first=true so no leading comma appears; every other call relies
  // on the default to separate fields.
  if (!first) out.push_back(',');
  out.push_back('"');
  out.append(name);
  out.append("\":");
}

void text(std::string& out, std::string_view name, std::string_view value, bool first = false) {
  key(out, name, first);
  // write_string quotes and escapes the value, but the key name is appended raw, so key names must
  // not need escaping.
  json::write_string(out, value);
}

void boolean(std::string& out, std::string_view name, bool value) {
  key(out, name);
  out.append(value ? "true" : "false");
}

void number(std::string& out, std::string_view name, std::uint64_t value, bool first = false) {
  key(out, name, first);
  // 24 bytes hold the 20 decimal digits of the largest uint64_t, so to_chars always has room; ptr
  // marks the end of the digits.
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void write_metrics(std::string& out, const TurnMetrics& m) {
  out.push_back('{');
  number(out, "elapsed_ms", m.elapsed_ms, true);
  if (m.usage) {
    key(out, "usage");
    out.push_back('{');
    number(out, "input_tokens", m.usage->input_tokens, true);
    number(out, "output_tokens", m.usage->output_tokens);
    out.push_back('}');
  }
  if (m.attempts) {
    key(out, "attempts");
    out.push_back('{');
    number(out, "attempts", m.attempts->attempts, true);
    number(out, "usage_missing", m.attempts->usage_missing);
    number(out, "in_tokens", m.attempts->in_tokens);
    number(out, "out_tokens", m.attempts->out_tokens);
    boolean(out, "usage_complete", m.attempts->usage_complete);
    out.push_back('}');
  }
  // An absent cost writes no key. A NaN or infinite cost writes null, which reads back as absent,
  // so a second round trip drops the key.
  if (m.cost_usd) {
    key(out, "cost_usd");
    if (std::isfinite(*m.cost_usd))
      json::write_float(out, *m.cost_usd);
    else
      out.append("null");
  }
  text(out, "model_id", m.model_id);
  text(out, "endpoint", m.endpoint);
  // Zero is not written, and the reader marks the key Optional, so its absence is accepted.
  if (m.hallucinations != 0) number(out, "hallucinations", m.hallucinations);
  // The enum value indexes the same word table the reader searches, so each reason maps to one
  // word both ways.
  if (m.end_reason) text(out, "end_reason", kEndReasonWords[static_cast<std::size_t>(*m.end_reason)]);
  out.push_back('}');
}

}  // namespace

std::string write_task_reply(const TaskReply& r) {
  std::string out;
  // The reserve is an estimate from the four variable strings plus a fixed allowance; escapes and
  // metrics may still make the string grow.
  out.reserve(96 + r.model_id.size() + r.content.size() + r.diff.size() +
              (r.raw_emission ? r.raw_emission->size() : 0));
  out.push_back('{');
  // Required fields come first, then optional ones only when they are set.
  text(out, "model_id", r.model_id, true);
  text(out, "content", r.content);
  text(out, "diff", r.diff);
  boolean(out, "empty_diff", r.empty_diff);
  boolean(out, "diff_applied", r.diff_applied);
  if (r.emission_shape) text(out, "emission_shape", *r.emission_shape);
  if (r.raw_emission) text(out, "raw_emission", *r.raw_emission);
  if (r.metrics) {
    key(out, "metrics");
    write_metrics(out, *r.metrics);
  }
  out.push_back('}');
  return out;
}

}  // namespace dorv_acp_worker
