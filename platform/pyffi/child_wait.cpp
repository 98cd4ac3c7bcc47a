#include "platform/pyffi/child_wait.hpp"

#include "platform/pyffi/pyffi.hpp"

namespace pyffi {

os::Collected wait_child(os::Child& child, os::CollectLimits limits) {
  WithoutGil released;
  // A thread that finalization would end on taking the lock back stops waiting first, so that the
  // child is killed and reaped before the thread is parked. A process that exits before this
  // thread looks again kills the child and its group in its exit handler (children_at_exit.hpp).
  limits.interrupted = [&released] { return released.ended_on_taking_the_lock_back() || released.signal_raised(); };
  return child.run_to_end(limits);
}

}  // namespace pyffi
