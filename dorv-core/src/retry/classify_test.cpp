/*
 * Tests classify on one-message chains, and on wrapped chains that put overflow phrases, identity
 * changes and statuses at different depths. It also tests the status helpers directly. msg builds
 * a chain holding a single message error.
 */
#include "dorv-core/src/retry/classify.hpp"

#include <gtest/gtest.h>

#include "dorv-core/src/agentic/openai_sse/stream_errors.hpp"

namespace dorv_core::retry {
namespace {

using agentic::openai_sse::ChainedError;
using error::MessageError;

ChainedError msg(const char* text) { return ChainedError::message(text); }

// Among the cases, "503 Busy" is fatal because 503 has a listed phrase that "Busy" does not match.
// 599 has no listed phrase, so any text after it passes. When two candidates appear, the first
// acceptable one decides. "503 Busy, then returned 404 Not Found" skips the rejected 503 and ends
// at 404.
TEST(RetryClassify, ByOutermostText) {
  struct Case {
    const char* text;
    RetryClass expected;
  } cases[] = {
      {"vLLM request failed: connection refused", RetryClass::Retryable},
      {"request failed after inference endpoint returned 404 Not Found", RetryClass::Retryable},
      {"vLLM returned 503 Service Unavailable", RetryClass::Retryable},
      {"vLLM returned 503: overloaded", RetryClass::Retryable},
      {"vLLM returned 503", RetryClass::Retryable},
      {"vLLM returned 503 Busy right now", RetryClass::Fatal},
      {"vLLM returned 599 anything at all", RetryClass::Retryable},
      {"vLLM returned 404 Not Found", RetryClass::Fatal},
      {"vLLM returned 408 Request Timeout", RetryClass::Retryable},
      {"vLLM returned 429 Too Many Requests", RetryClass::Retryable},
      {"vLLM returned 500 Internal Server Error", RetryClass::Retryable},
      {"vLLM returned 400 Bad Request: bad", RetryClass::Fatal},
      {"vLLM returned 0503: x", RetryClass::Fatal},
      {"vLLM returned 5034", RetryClass::Fatal},
      {"vLLM returned 50", RetryClass::Fatal},
      {"vLLM returned 503 service unavailable", RetryClass::Fatal},  // phrases are case-sensitive
      {"returned 503 Busy, then returned 404 Not Found", RetryClass::Fatal},
      {"returned 404 Not Found, then returned 503 Service Unavailable", RetryClass::Fatal},
      {"inference endpoint 503 Service Unavailable, then returned 404 Not Found", RetryClass::Fatal},
      {"inference endpoint 503 Service Unavailable", RetryClass::Retryable},
      {"Ollama 429 Too Many Requests", RetryClass::Retryable},
      {"Ollama429 Too Many Requests", RetryClass::Fatal},
      {"x Ollama 429 Too Many Requests", RetryClass::Fatal},
      {"vLLM returned nothing useful", RetryClass::Fatal},
      {"", RetryClass::Fatal},
      {"OpenAI stream returned 503: {\"code\":\"503\"}", RetryClass::Retryable},
      {"OpenAI stream returned 401: {\"code\":401}", RetryClass::Fatal},
      {"OpenAI stream ended before [DONE]", RetryClass::Fatal},
  };
  // Each failing case prints its text.
  for (const Case& c : cases) EXPECT_EQ(classify(msg(c.text)), c.expected) << c.text;
}

TEST(RetryClassify, ChainRules) {
  using namespace agentic::openai_sse;
  // An overlong prompt anywhere in the chain wins over everything else.
  auto overflow = msg("prompt is too long: 9000 tokens").wrap<MessageError>("vLLM request failed");
  // The overflow phrase sits in the inner error, yet it beats the outer "request failed" that
  // would otherwise make the failure retryable.
  EXPECT_EQ(classify(overflow), RetryClass::ContextOverflow);
  EXPECT_EQ(classify(msg("vLLM returned 400 Bad Request: This model's maximum context length is 8192")),
            RetryClass::ContextOverflow);
  EXPECT_EQ(classify(msg("Context size has been exceeded.")), RetryClass::ContextOverflow);
  // Overflow outranks an identity change that sits deeper in the same chain.
  auto both = identity_changed("response ID", 3, 4, 6).wrap<MessageError>("Context size has been exceeded");
  EXPECT_EQ(classify(both), RetryClass::ContextOverflow);

  auto changed = identity_changed("response model", 2, 1, 2).wrap<MessageError>("vLLM request failed");
  // The outer "request failed" alone would be retryable, but the identity change is checked first.
  EXPECT_EQ(classify(changed), RetryClass::StreamIdentityChanged);
  EXPECT_EQ(identity_change_in_chain(changed), "response model");
  // Text that merely mentions a change is not detected; only the IdentityChanged type is.
  EXPECT_EQ(identity_change_in_chain(msg("stream changed response ID")), std::nullopt);

  // Only the outermost text counts for "request failed" and statuses.
  auto inner_status = msg("returned 503 Service Unavailable").wrap<MessageError>("decoding failed");
  // The inner message holds a retryable status, but the outer text has neither a marker nor
  // "request failed", so the result is fatal.
  EXPECT_EQ(classify(inner_status), RetryClass::Fatal);

  auto provider = make_provider_error("OpenAI stream error: {}").wrap<MessageError>("vLLM: bad reply");
  // The provider error is found by its type beneath a wrapper, while text() still returns the
  // outer message.
  EXPECT_TRUE(chain_has_provider_error(provider));
  EXPECT_EQ(provider.text(), "vLLM: bad reply");
  // An error from unsupported() is not found as a ProviderError, even though its text matches.
  EXPECT_FALSE(chain_has_provider_error(unsupported("OpenAI stream error: {}")));
  EXPECT_FALSE(chain_has_provider_error(msg("x")));
}

TEST(RetryClassify, StatusCodeAt) {
  EXPECT_EQ(status_code_at("203 Non Authoritative Information"), std::make_pair(true, std::uint16_t{203}));
  // A hyphen where the listed phrase has a space is enough to reject the code.
  EXPECT_EQ(status_code_at("203 Non-Authoritative Information").first, false);
  EXPECT_EQ(status_code_at("511 Network Authentication Required!"), std::make_pair(true, std::uint16_t{511}));
  // 999 is not in the phrase table, so any text after the space is accepted.
  EXPECT_EQ(status_code_at("999 whatever"), std::make_pair(true, std::uint16_t{999}));
  EXPECT_EQ(status_code_at("418 I'm a teapot"), std::make_pair(true, std::uint16_t{418}));
  // This checks that "200" on its own is accepted.
  EXPECT_FALSE(status_code_at("200").first == false);
  EXPECT_FALSE(status_code_at("20").first);
  EXPECT_FALSE(status_code_at("2x0").first);
  // A fourth character other than a space or colon rejects "200-".
  EXPECT_FALSE(status_code_at("200-").first);
  EXPECT_EQ(find_http_status("returned returned 201 Created"), 201);
  EXPECT_EQ(reason_phrase(307), "Temporary Redirect");
  // 306 has no reason phrase in the table.
  EXPECT_EQ(reason_phrase(306), std::nullopt);
}

}  // namespace
}  // namespace dorv_core::retry
