/*
 * Tests backend selection by precedence as a table of rows, and the effective view of staged
 * backends. Each row sets or clears DORV_PROVIDER, calls select_backend_by_precedence with the
 * row's backends and default name, and checks the resulting kind. The position is checked only for
 * Selected, and the name only for NamedNoMatch and NamedWithoutDestination. The second test stages
 * three backends, builds the effective list and traces how the overlay and destination
 * normalisation change each copy.
 */
#include "dorv-core/src/config/backend/precedence.hpp"

#include <gtest/gtest.h>

#include "dorv-core/src/config/backend/staged_backends.hpp"
#include "dorv-core/src/testing/env_guard.hpp"

namespace dorv_core::config::backend {
namespace {

// Builds a backend with only name, endpoint, kind and model path set; every other field keeps its
// BackendConfig default, such as slots 1.
BackendConfig make(std::string name, std::string endpoint, std::optional<BackendKind> kind = std::nullopt,
                   std::optional<std::string> model_path = std::nullopt) {
  BackendConfig b;
  b.name = std::move(name);
  b.endpoint = std::move(endpoint);
  b.kind = kind;
  b.model_path = std::move(model_path);
  return b;
}

TEST(Precedence, Rows) {
  using K = Precedence::Kind;
  struct Row {
    const char* provider;  // nullptr: unset
    std::vector<BackendConfig> backends;
    std::optional<std::string> default_backend;
    K kind;
    // Position and name are compared only for the kinds that carry them, so rows of other kinds
    // give 0 and an empty string.
    std::size_t position;
    std::string name;
  };
  const std::vector<Row> rows = {
      {nullptr, {}, std::nullopt, K::NothingRoutable, 0, ""},
      {nullptr, {make("a", "", BackendKind::Ollama, "/m")}, std::nullopt, K::NothingRoutable, 0, ""},
      {nullptr, {make("a", "", BackendKind::Embedded, "/m")}, std::nullopt, K::Selected, 0, ""},
      {nullptr, {make("o", "e", BackendKind::Ollama), make("p", "e", BackendKind::OpenAi)}, std::nullopt, K::Selected, 1, ""},
      {nullptr, {make("x", ""), make("o", "e", BackendKind::Ollama)}, std::nullopt, K::Selected, 1, ""},
      {nullptr, {make("x", ""), make("y", "")}, std::nullopt, K::NothingRoutable, 0, ""},
      {nullptr, {make("a", "e"), make("b", "e")}, "b", K::Selected, 1, ""},
      {nullptr, {make("a", "e"), make("b", "")}, "b", K::NamedWithoutDestination, 0, "b"},
      {nullptr, {make("a", "e")}, "", K::Selected, 0, ""},
      {"prov", {make("a", "e"), make("b", "e")}, "b", K::NamedNoMatch, 0, "prov"},
      {"", {make("a", "e"), make("b", "e")}, "b", K::Selected, 1, ""},
      {"\xff", {make("a", "e"), make("b", "e")}, "b", K::Selected, 1, ""},
  };
  for (const Row& r : rows) {
    // A new guard is made for each row, before the provider variable is set or cleared.
    testing::EnvGuard env;
    if (r.provider)
      env.set("DORV_PROVIDER", r.provider);
    else
      env.unset("DORV_PROVIDER");
    Precedence p = select_backend_by_precedence(r.backends, r.default_backend);
    // The backend count is streamed as context to tell which row failed.
    EXPECT_EQ(p.kind, r.kind) << r.backends.size();
    if (p.kind == K::Selected) EXPECT_EQ(p.position, r.position);
    if (p.kind == K::NamedNoMatch || p.kind == K::NamedWithoutDestination) EXPECT_EQ(p.name, r.name);
  }
}

TEST(StagedBackends, EffectiveViewNormalisesDestinations) {
  std::vector<StagedBackend> staged(3);
  // This backend has an endpoint and kind Embedded, so normalisation drops the kind, as view[0]
  // shows.
  staged[0].config = make("a", "e", BackendKind::Embedded);
  // This backend has no endpoint but has a model path, so normalisation makes it Embedded with
  // Instance serving.
  staged[1].config = make("b", "", std::nullopt, "/m");
  staged[2].config = make("c", "e");
  staged[2].config.model = "declared";
  // The overlay's serving is Instance, so its model replaces the declared one; its kind and api
  // are given, so they replace the unset ones.
  staged[2].probe = ProbeOverlay{"p", "c", "e", ProbeOverlay::Serving::Instance, "probed", OpenAiApi::Responses, BackendKind::OpenAi};
  auto view = effective_backend_list(staged);
  EXPECT_EQ(view[0].kind, std::nullopt);
  EXPECT_EQ(view[1].kind, BackendKind::Embedded);
  EXPECT_EQ(view[1].serving, ServingMode::Instance);
  EXPECT_EQ(view[2].model, "probed");
  EXPECT_EQ(view[2].kind, BackendKind::OpenAi);
  EXPECT_EQ(view[2].api, OpenAiApi::Responses);
  EXPECT_EQ(staged[2].config.model, "declared");  // the view is a copy
}

}  // namespace
}  // namespace dorv_core::config::backend
