// The workspace's git diff after a turn: `git diff --no-color --no-ext-diff --no-textconv` through
// the hermetic git command, so neither the user's nor the repository's configuration can run a
// program of its choosing (external diff drivers, text conversion filters, filter drivers,
// its checked-out submodules' filter drivers included, pagers). The run uses no transport, so a
// partial clone's missing object is not fetched (the run fails with git's text instead), and
// submodules are shown in git's default format unless the repository asks for the log format
// (which git draws itself), so no child `git diff` runs in them. Every
// problem (git not found or not startable, a non-zero status) gives the empty text and one warning
// event; nothing is raised.
#pragma once

#include <string>
#include <string_view>

#include "platform/os/child_process.hpp"

namespace dorv_acp_worker {

struct DiffCapture {
  std::string diff;          // git's standard output as text (invalid UTF-8 replaced)
  bool interrupted = false;  // the wait was stopped; git was killed and reaped
};

DiffCapture capture_diff(std::string_view workspace, const os::Waiter& wait = {});

}  // namespace dorv_acp_worker
