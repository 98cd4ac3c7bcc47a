/*
 * Overlays environment variables on a copy of a RetryPolicy: maximum retries, base and maximum
 * backoff in milliseconds, and the jitter switch. A variable that is unset, not valid UTF-8 or not
 * parsable leaves its field unchanged. Numbers are trimmed decimal with an optional leading "+",
 * and values past the 64-bit range are rejected.
 */
#include <cstdlib>
#include <limits>

#include "dorv-core/src/retry/retry_policy.hpp"
#include "platform/text/ascii_case.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_core::retry {

namespace {

// The variable's value when it is set and valid UTF-8.
std::optional<std::string_view> env_text(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  std::string_view value(raw);
  if (!text::is_utf8(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint64_t> parse_u64(std::string_view value) {
  std::string_view digits = text::trim(value);
  // Only one "+" is dropped. "-5" then fails the digit check, and "+" alone becomes empty and
  // yields nothing.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // The check rejects n * 10 + digit above the 64-bit maximum. So "18446744073709551615" parses,
    // while "18446744073709551616" yields nothing.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::optional<std::uint64_t> read_env_u64(const char* name) {
  auto value = env_text(name);
  if (!value) return std::nullopt;
  return parse_u64(*value);
}

// A retry count above the 32-bit range is ignored. Backoff values are taken as given, and if the
// maximum is below the base, backoff still caps each delay at the maximum.
RetryPolicy RetryPolicy::with_env_overrides() const {
  RetryPolicy p = *this;
  if (auto n = read_env_u64("DORV_HTTP_MAX_RETRIES");
      n && *n <= std::numeric_limits<std::uint32_t>::max())
    p.max_retries = static_cast<std::uint32_t>(*n);
  if (auto ms = read_env_u64("DORV_HTTP_BACKOFF_BASE_MS")) p.base_backoff = Duration::from_millis(*ms);
  if (auto ms = read_env_u64("DORV_HTTP_BACKOFF_MAX_MS")) p.max_backoff = Duration::from_millis(*ms);
  if (auto word = env_text("DORV_HTTP_JITTER")) {
    const std::string lower = text::ascii_lower(text::trim(*word));
    // The comparison is ASCII case-insensitive on the trimmed value. Only "false", "off" and "0"
    // turn jitter off; any other value turns it on, including an empty one or "no".
    p.jitter = !(lower == "false" || lower == "off" || lower == "0");
  }
  return p;
}

}  // namespace dorv_core::retry
