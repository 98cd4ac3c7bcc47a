// The text an operating-system failure of the baseline copy gives. Failures of the kinds callers
// tell apart (not found: ENOENT; permission denied: EACCES, EPERM; already exists: EEXIST;
// interrupted: EINTR) and error numbers of no kind keep the system's text; an error number of any
// other kind (ELOOP, ENOTDIR, ENOSPC, ...) gives one fixed text that does not name it.
#pragma once

#include <string>

namespace dorv_eval::evaluators {

// "{description} (os error {n})", or "Io error. Look inside err_kind for more details.".
std::string copy_failure_text(int number);

}  // namespace dorv_eval::evaluators
