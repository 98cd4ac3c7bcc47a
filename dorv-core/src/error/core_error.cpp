/*
 * Renders the user-facing texts of DgxError and CoreError by visiting each variant with an
 * overload set, one lambda per alternative. CoreError passes DGX cases through unchanged to
 * DgxError::text. Backend, config, io and json cases get a prefix naming their kind.
 */
#include "dorv-core/src/error/core_error.hpp"

#include <fmt/format.h>

namespace dorv_core::error {

namespace {
// Merges lambdas into one callable whose call operators overload one another. The deduction guide
// lets `Visit{...}` deduce its bases.
template <class... F>
struct Visit : F... {
  using F::operator()...;
};
template <class... F>
Visit(F...) -> Visit<F...>;
}  // namespace

std::string DgxError::text() const {
  return std::visit(
      Visit{
          [](const NoNodes&) -> std::string {
            // The explicit return type turns the literal into std::string, so every lambda returns
            // the same type as std::visit requires.
            return "no DGX nodes configured — set DORV_DGX_HOST=<host>  or  DORV_DGX_OLLAMA_URL=<url>";
          },
          [](const NoActiveNode& e) {
            return fmt::format(
                "no active DGX node selected ({} configured) — set [dgx].active_node in your config",
                e.configured);
          },
          [](const NodeNotFound& e) { return fmt::format("DGX node {} not found in config", e.node); },
          [](const MissingEndpoint& e) {
            // The endpoint appears as its bare word, so InCluster prints as `in_cluster`.
            return fmt::format("DGX node {} has no {} endpoint set", e.node,
                               config::dgx_endpoint_text(e.endpoint));
          },
          [](const NoActiveModel&) -> std::string {
            return "no active DGX model — set [dgx].active_model or DORV_DGX_MODEL=<model-id>";
          },
          [](const MissingSshHost& e) {
            return fmt::format("DGX node {} has no ssh_host — set it in config or via DORV_DGX_SSH_HOST",
                               e.node);
          },
      },
      value);
}

std::string CoreError::text() const {
  return std::visit(
      Visit{
          [](const NoBackendForTier& e) {
            // The tier prints through router::tier_name rather than as a number.
            return fmt::format("no backend supports tier {}", router::tier_name(e.tier));
          },
          [](const Backend& e) { return fmt::format("backend error: {}", e.message); },
          [](const Config& e) { return fmt::format("config error: {}", e.message); },
          [](const DgxError& e) { return e.text(); },
          [](const IoError& e) { return fmt::format("io error: {}", e.text()); },
          [](const json::Error& e) { return fmt::format("json error: {}", e.text()); },
      },
      value);
}

}  // namespace dorv_core::error
