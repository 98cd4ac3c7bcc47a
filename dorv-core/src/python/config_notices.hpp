// Writing configuration notices to Python's `sys.stderr`: one `write` call of "{text}\n" per
// notice, in order, after the load is over. A missing `sys.stderr`, a missing `write` or one
// that raises loses the notice and never fails the load.
#pragma once

#include <vector>

#include "dorv-core/src/config/config_warning.hpp"

namespace dorv_core::python {

void write_config_notices(const std::vector<config::ConfigWarning>& notices);

}  // namespace dorv_core::python
