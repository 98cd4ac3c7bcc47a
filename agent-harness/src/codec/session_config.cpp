/*
 * Supplies the default session configuration as a value-initialized SessionConfig.
 */
#include "agent-harness/src/codec/session_config.hpp"

namespace agent_harness::session {

SessionConfig default_config() { return SessionConfig{}; }

}  // namespace agent_harness::session
