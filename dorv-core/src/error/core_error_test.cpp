/*
 * Checks the exact display text of core, DGX, I/O and JSON errors, then the stream error helpers:
 * their text, their debug form, lookup by type, and walking a chain of wrapped errors. Each case
 * pairs a constructed error with the full text it must render, so any change to a message fails
 * here.
 */
#include "dorv-core/src/error/core_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "dorv-core/src/agentic/openai_sse/stream_errors.hpp"

namespace dorv_core::error {
namespace {

TEST(CoreError, Texts) {
  using D = DgxError;
  // One row per error and its full expected text; the loop below compares every row, so a new
  // variant needs only a new row.
  struct Case {
    CoreError error;
    const char* text;
  } cases[] = {
      {{CoreError::NoBackendForTier{router::Tier::Review}}, "no backend supports tier Review"},
      {{CoreError::NoBackendForTier{router::Tier::Fast}}, "no backend supports tier Fast"},
      {{CoreError::Backend{""}}, "backend error: "},
      {CoreError::config("missing field `name`"), "config error: missing field `name`"},
      {{D{D::NoNodes{}}}, "no DGX nodes configured — set DORV_DGX_HOST=<host>  or  DORV_DGX_OLLAMA_URL=<url>"},
      {{D{D::NoActiveNode{0}}}, "no active DGX node selected (0 configured) — set [dgx].active_node in your config"},
      {{D{D::NodeNotFound{"spark-1"}}}, "DGX node spark-1 not found in config"},
      {{D{D::MissingEndpoint{"a", config::DgxEndpoint::OllamaLb}}}, "DGX node a has no ollama_lb endpoint set"},
      {{D{D::MissingEndpoint{"b", config::DgxEndpoint::InCluster}}}, "DGX node b has no in_cluster endpoint set"},
      {{D{D::NoActiveModel{}}}, "no active DGX model — set [dgx].active_model or DORV_DGX_MODEL=<model-id>"},
      {{D{D::MissingSshHost{"n"}}}, "DGX node n has no ssh_host — set it in config or via DORV_DGX_SSH_HOST"},
      {CoreError::io(IoError::from_errno(ENOENT)), "io error: No such file or directory (os error 2)"},
      {{json::Error{"expected value", true, 1, 1}}, "json error: expected value at line 1 column 1"},
  };
  // The whole rendered text is compared, prefixes such as "config error: " and "io error: "
  // included.
  for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text);
  // Beyond the text, ENOENT must also be classified as NotFound.
  EXPECT_EQ(IoError::from_errno(ENOENT).kind, IoKind::NotFound);
}

TEST(StreamErrors, TextsAndChains) {
  using namespace agentic::openai_sse;
  // The arguments are the field, the data frame number, and the old and new value lengths in
  // bytes; only the lengths appear in the text, never the values.
  EXPECT_EQ(identity_changed("response model", 7, 12, 9).text(),
            "stream changed response model at data frame 7 (12-byte value became 9-byte value)");
  // The debug form names each field, quoting the string field and leaving the numbers bare.
  EXPECT_EQ(identity_changed("response model", 7, 12, 9).outermost().debug(),
            "IdentityChanged { field: \"response model\", frame: 7, old_len: 12, new_len: 9 }");
  EXPECT_EQ(stream_cut().text(), "OpenAI stream ended before [DONE]");
  EXPECT_EQ(stream_cut().outermost().debug(), "StreamCut");
  // Quotes inside the message are escaped in the debug form: the input a "b" becomes "a \"b\"".
  EXPECT_EQ(unsupported("a \"b\"").outermost().debug(), "Unsupported(\"a \\\"b\\\"\")");
  EXPECT_EQ(error_tool_calls_not_array().text(), "streamed tool calls are not an array");
  EXPECT_TRUE(error_no_delta_object().is<Unsupported>());
  // The argument is substituted into the "{}" of the format.
  EXPECT_EQ(error_from_message("stream changed {}", "finish reason").text(), "stream changed finish reason");
  // Same text, different types: only a lookup by type tells them apart.
  EXPECT_EQ(unsupported("x").text(), error_from_message("x").text());
  // A plain message error is not Unsupported, even with identical text.
  EXPECT_FALSE(error_from_message("x").is<Unsupported>());

  // The chain is built inside out: the provider error is innermost and each wrap adds a new outer
  // layer.
  auto chain = make_provider_error("inner").wrap<MessageError>("middle").wrap<MessageError>("outer");
  std::vector<std::string> texts;
  // walk visits the outermost error first, and text() of the chain is the outermost error's text
  // only.
  chain.walk([&](const Error& e) { texts.push_back(e.text()); });
  EXPECT_EQ(texts, (std::vector<std::string>{"outer", "middle", "inner"}));
  EXPECT_EQ(chain.text(), "outer");
  // find searches the whole chain and yields a pointer to the matching layer, or nullptr when no
  // layer has that type.
  ASSERT_NE(chain.find<ProviderError>(), nullptr);
  EXPECT_EQ(chain.find<ProviderError>()->text(), "inner");
  EXPECT_EQ(chain.find<IdentityChanged>(), nullptr);
  // Unlike the CoreError row above, a wrapped JSON error has no "json error: " prefix.
  EXPECT_EQ(wrap_json_error(json::Error{"trailing characters", true, 2, 3}).text(),
            "trailing characters at line 2 column 3");
}

}  // namespace
}  // namespace dorv_core::error
