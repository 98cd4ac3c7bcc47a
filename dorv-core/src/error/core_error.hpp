// dorv_core::error::CoreError — the error of the core services and of the configuration loader,
// and DgxError, its kind for a DGX setup that the configuration does not complete. Their texts
// are what a user reads (a Python DorvError carries them); producing a text cannot fail.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "dorv-core/src/config/words.hpp"
#include "dorv-core/src/error/io_error.hpp"
#include "dorv-core/src/router/tier.hpp"
#include "platform/json/json.hpp"

namespace dorv_core::error {

struct DgxError {
  struct NoNodes {};
  struct NoActiveNode {
    std::size_t configured = 0;
  };
  struct NodeNotFound {
    std::string node;
  };
  struct MissingEndpoint {
    std::string node;
    config::DgxEndpoint endpoint;
  };
  struct NoActiveModel {};
  struct MissingSshHost {
    std::string node;
  };
  std::variant<NoNodes, NoActiveNode, NodeNotFound, MissingEndpoint, NoActiveModel, MissingSshHost>
      value;

  std::string text() const;
};

struct CoreError {
  struct NoBackendForTier {
    router::Tier tier;
  };
  struct Backend {
    std::string message;
  };
  struct Config {
    std::string message;
  };
  std::variant<NoBackendForTier, Backend, Config, DgxError, IoError, json::Error> value;

  static CoreError config(std::string message) { return {Config{std::move(message)}}; }
  static CoreError io(IoError e) { return {std::move(e)}; }
  std::string text() const;
};

}  // namespace dorv_core::error
