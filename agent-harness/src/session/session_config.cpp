/*
 * Builds the default run contract: a SessionConfig with every member at its declared default.
 */
#include "agent-harness/src/session/session_config.hpp"

namespace agent_harness::session {

SessionConfig default_config() { return SessionConfig{}; }

}  // namespace agent_harness::session
