#include "dorv-eval/src/evaluators/copy_failure.hpp"

#include <algorithm>
#include <cerrno>

#include "platform/os/error_text.hpp"

namespace dorv_eval::evaluators {

namespace {

// The error numbers with a kind of their own besides not-found, permission-denied,
// already-exists and interrupted.
constexpr int kOtherKinds[] = {
    E2BIG,     EADDRINUSE, EADDRNOTAVAIL, EAGAIN,   EBUSY,     ECONNABORTED, ECONNREFUSED,
    ECONNRESET, EDEADLK,   EDQUOT,        EFBIG,    EHOSTUNREACH, EINPROGRESS, EINVAL,
    EISDIR,    ELOOP,      EMLINK,        ENAMETOOLONG, ENETDOWN, ENETUNREACH, ENOMEM,
    ENOSPC,    ENOSYS,     ENOTCONN,      ENOTDIR,  ENOTEMPTY, EPIPE,        EROFS,
    ESPIPE,    ESTALE,     ETIMEDOUT,     ETXTBSY,  EXDEV,
};

}  // namespace

std::string copy_failure_text(int number) {
  if (std::ranges::find(kOtherKinds, number) != std::end(kOtherKinds))
    return "Io error. Look inside err_kind for more details.";
  return os::error_text(number);
}

}  // namespace dorv_eval::evaluators
