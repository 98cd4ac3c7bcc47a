#include "platform/pyffi/child_wait.hpp"

#include "platform/pyffi/pyffi.hpp"

namespace pyffi {

os::Collected wait_child(os::Child& child, os::CollectLimits limits) {
  WithoutGil released;
  limits.interrupted = [&released] { return released.signal_raised(); };
  return child.run_to_end(limits);
}

}  // namespace pyffi
