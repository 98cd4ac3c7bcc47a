// What the child-process tests start: /bin/sh running `script`, with a fixed PATH, leading its own
// process group when `group` is set.
#pragma once

#include <string>
#include <utility>

#include "platform/os/child_process.hpp"

namespace os {

inline SpawnSpec shell(std::string script, bool group = false) {
  SpawnSpec s;
  s.program = "/bin/sh";
  s.args = {"-c", std::move(script)};
  s.env = {"PATH=/usr/bin:/bin"};
  s.own_process_group = group;
  return s;
}

}  // namespace os
