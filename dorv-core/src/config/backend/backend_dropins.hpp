// Backend drop-in files: an operator record (`record = "operator_v1"`, or no marker) adds a
// backend or replaces one of its name whole; a probe record (`record = "probe_v1"`, or the
// old probe-cache marker with nothing but probe keys) is checked and kept pending, to refine
// the backend it names once every file is read. A file with the old probe-cache marker and
// operator fields cannot be attributed: the only failure of this step. Every other problem is
// a warning (warn_backend_dropin) and the file is passed over.
#pragma once

#include <expected>
#include <string>

#include "dorv-core/src/config/backend/staged_backends.hpp"
#include "dorv-core/src/config/config_warning.hpp"

namespace dorv_core::config::backend {

// Where a directory of backend files lies: a project's files may not name key sources
// (`api_key_env`, `api_key_file`); such keys are dropped with a notice to `sink`. A project's
// directory is read beneath its held `.dorv` directory `project_dir` (ProjectDropins).
struct DropinOrigin {
  bool project = false;
  const WarningSink* sink = nullptr;
  int project_dir = -1;
};

// Reads one `backends` directory in byte order. Fails with "{path}: {message}" on a file that
// carries the old probe marker beside operator fields; later files are then not read.
std::expected<void, std::string> load_backend_dropins(StagedBackends& staged, const std::string& dir,
                                                      const DropinOrigin& origin = {});

void stage_operator_backend(StagedBackends& staged, const std::string& path, const std::string& name,
                            const std::string& text, const DropinOrigin& origin = {});
void stage_probe_record(StagedBackends& staged, const std::string& path, const std::string& name,
                        const std::string& text);

}  // namespace dorv_core::config::backend
