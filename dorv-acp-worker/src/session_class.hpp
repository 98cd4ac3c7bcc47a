// The Python class acp_worker.Session: the per-session settings of the ACP worker, fixed at
// construction.
#pragma once

#include <optional>
#include <string>

#include "platform/pyffi/pyffi.hpp"

namespace dorv_acp_worker::python_module {

struct SessionSettings {
  std::string workspace_path;  // as the file system spells it
  bool coder_enabled = false;
  std::optional<std::string> model_override;
};

// The class, its class object created on first use.
pyffi::Class<SessionSettings>& session_class();

}  // namespace dorv_acp_worker::python_module
