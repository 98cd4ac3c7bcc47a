/*
 * Describes the Python Session class declaratively through pyffi::Class. A construct function
 * turns the already converted arguments into a SessionSettings, three property functions read it,
 * and a repr formats it. The Class instance is built once, on the first call to session_class.
 */
#include "dorv-acp-worker/src/session_class.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "dorv-acp-worker/src/py_repr.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_acp_worker::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;

// Stores the path in its native form and copies model_override only when it is given, so an absent
// value stays empty.
Result<SessionSettings> construct(const std::filesystem::path& workspace_path, bool coder_enabled,
                                  std::optional<std::string_view> model_override) {
  SessionSettings v;
  v.workspace_path = workspace_path.native();
  v.coder_enabled = coder_enabled;
  if (model_override) v.model_override = std::string(*model_override);
  return v;
}

// Converts lossily because the native path may not be valid UTF-8.
Result<Ref> workspace_path(const SessionSettings& v) { return pyffi::str(text::utf8_lossy(v.workspace_path)); }
Result<Ref> coder_enabled(const SessionSettings& v) { return pyffi::boolean(v.coder_enabled); }
Result<Ref> model_override(const SessionSettings& v) {
  if (!v.model_override) return pyffi::none();
  return pyffi::str(*v.model_override);
}

// Produces the same text as the Session repr, with the path converted lossily and the override
// shown as None or Some("…").
Result<Ref> repr(const SessionSettings& v) {
  return pyffi::str(fmt::format("Session(workspace_path='{}', coder_enabled={}, model_override={})",
                                text::utf8_lossy(v.workspace_path), v.coder_enabled, debug_option(v.model_override)));
}

}  // namespace

// The function-local static is initialised on the first call, which C++ makes thread-safe, and
// every later call returns the same instance.
pyffi::Class<SessionSettings>& session_class() {
  static pyffi::Class<SessionSettings> cls({
      .name = "dorv_agent._dorv_agent.acp_worker.Session",
      .constructor = pyffi::constructor<"Session(workspace_path, coder_enabled=False, model_override=None)", construct>(
          "Per-session ACP state."),
      .properties =
          {
              pyffi::property<workspace_path>("workspace_path"),
              pyffi::property<coder_enabled>("coder_enabled"),
              pyffi::property<model_override>("model_override"),
          },
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
      .slots = {pyffi::repr<repr>()},
  });
  return cls;
}

}  // namespace dorv_acp_worker::python_module
