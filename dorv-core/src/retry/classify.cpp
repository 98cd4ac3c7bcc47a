/*
 * Decides how a failed inference request is handled from its error chain. Overflow phrases are
 * searched in the text of every error in the chain and win first. Next comes an IdentityChanged
 * anywhere in the chain. Only the outermost text is then checked: first for "request failed",
 * which is retryable, then for an HTTP status after fixed markers, where 408, 429 and 500–599 are
 * retryable and any other code, or none, is fatal. status_code_at accepts a code only when what
 * follows matches how the HTTP layer writes it.
 */
#include "dorv-core/src/retry/classify.hpp"

#include <array>

#include "dorv-core/src/agentic/openai_sse/stream_errors.hpp"

namespace dorv_core::retry {

namespace {

struct Phrase {
  std::uint16_t code;
  std::string_view text;
};

// Lookup is a linear scan. The phrases are matched exactly, case-sensitive, as a prefix of what
// follows the code. Codes not listed, such as 306 or 999, accept any following text.
constexpr Phrase kPhrases[] = {
    {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
    {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
    {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
    {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"},
    {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
    {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
    {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
    {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"},
    {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
    {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
    {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
    {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"},
    {428, "Precondition Required"}, {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
    {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
    {510, "Not Extended"}, {511, "Network Authentication Required"},
};

// These are plain case-sensitive substring searches within each error's text.
constexpr std::array<std::string_view, 3> kOverflowPhrases{
    "Context size has been exceeded", "prompt is too long:",
    "This model's maximum context length is"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Tries status_code_at after every non-overlapping occurrence of `marker`, left to right.
std::optional<std::uint16_t> status_after(std::string_view text, std::string_view marker) {
  std::size_t at = text.find(marker);
  while (at != std::string_view::npos) {
    // After a rejected candidate the search resumes past that marker. For "returned returned 201
    // Created", the first candidate starts with "r" and fails, and the second yields 201.
    auto [accepted, code] = status_code_at(text.substr(at + marker.size()));
    if (accepted) return code;
    at = text.find(marker, at + marker.size());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> reason_phrase(std::uint16_t code) {
  for (const Phrase& p : kPhrases)
    if (p.code == code) return p.text;
  return std::nullopt;
}

std::pair<bool, std::uint16_t> status_code_at(std::string_view t) {
  // A leading zero is rejected, so "0503: x" yields no status.
  if (t.size() < 3 || !is_digit(t[0]) || !is_digit(t[1]) || !is_digit(t[2]) || t[0] == '0')
    return {false, 0};
  auto code = static_cast<std::uint16_t>((t[0] - '0') * 100 + (t[1] - '0') * 10 + (t[2] - '0'));
  // The code alone, as in "503", or followed by a colon, as in "503: overloaded", is accepted.
  if (t.size() == 3 || t[3] == ':') return {true, code};
  // Any other fourth character, such as the 4 in "5034" or a hyphen, rejects the code.
  if (t[3] != ' ') return {false, code};
  auto phrase = reason_phrase(code);
  // An unlisted code followed by a space is accepted whatever follows, for example "599 anything
  // at all".
  if (!phrase) return {true, code};
  // "503 Busy right now" is rejected because 503's phrase is listed. "511 Network Authentication
  // Required!" is accepted because the phrase is a prefix.
  return {t.substr(4).starts_with(*phrase), code};
}

std::optional<std::uint16_t> find_http_status(std::string_view text) {
  // Every "returned " occurrence is tried before any "inference endpoint " occurrence, whatever
  // their positions in the text.
  if (auto code = status_after(text, "returned ")) return code;
  if (auto code = status_after(text, "inference endpoint ")) return code;
  constexpr std::string_view kOllama = "Ollama ";
  // "Ollama " counts only at the very start of the text, followed by exactly that one space.
  if (text.starts_with(kOllama)) {
    auto [accepted, code] = status_code_at(text.substr(kOllama.size()));
    if (accepted) return code;
  }
  return std::nullopt;
}

std::optional<std::string> identity_change_in_chain(const error::ChainedError& error) {
  if (auto* changed = error.find<agentic::openai_sse::IdentityChanged>()) return changed->field;
  return std::nullopt;
}

bool chain_has_provider_error(const error::ChainedError& error) {
  // classify itself does not use this check.
  return error.find<agentic::openai_sse::ProviderError>() != nullptr;
}

RetryClass classify(const error::ChainedError& error) {
  bool overflow = false;
  error.walk([&](const error::Error& e) {
    // Once overflow is found, the remaining errors in the chain are still visited but skipped.
    if (overflow) return;
    std::string text = e.text();
    for (std::string_view phrase : kOverflowPhrases)
      if (text.find(phrase) != std::string::npos) overflow = true;
  });
  if (overflow) return RetryClass::ContextOverflow;
  if (identity_change_in_chain(error)) return RetryClass::StreamIdentityChanged;
  std::string text = error.text();
  // "request failed" is checked before any status. So "request failed after inference endpoint
  // returned 404 Not Found" is retryable.
  if (text.find("request failed") != std::string::npos) return RetryClass::Retryable;
  if (auto code = find_http_status(text)) {
    if (*code == 408 || *code == 429 || (*code >= 500 && *code <= 599)) return RetryClass::Retryable;
    return RetryClass::Fatal;
  }
  return RetryClass::Fatal;
}

}  // namespace dorv_core::retry
