/*
 * Checks both sides of copy_failure_text's split: each listed other-kind number gets the fixed
 * text, while the told-apart kinds, unlisted numbers, zero and 4095 keep os::error_text's wording.
 */
#include "dorv-eval/src/evaluators/copy_failure.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/os/error_text.hpp"

namespace {

using dorv_eval::evaluators::copy_failure_text;

TEST(CopyFailureText, KindsKeepTheSystemTextOthersGetTheFixedOne) {
  const std::string fixed = "Io error. Look inside err_kind for more details.";
  // EWOULDBLOCK is not in kOtherKinds, so it gets the fixed text only where it shares EAGAIN's
  // number.
  for (int e : {E2BIG, EADDRINUSE, EADDRNOTAVAIL, EAGAIN, EWOULDBLOCK, EBUSY, ECONNABORTED, ECONNREFUSED,
                ECONNRESET, EDEADLK, EDQUOT, EFBIG, EHOSTUNREACH, EINPROGRESS, EINVAL, EISDIR, ELOOP, EMLINK,
                ENAMETOOLONG, ENETDOWN, ENETUNREACH, ENOMEM, ENOSPC, ENOSYS, ENOTCONN, ENOTDIR, ENOTEMPTY,
                EPIPE, EROFS, ESPIPE, ESTALE, ETIMEDOUT, ETXTBSY, EXDEV})
    EXPECT_EQ(copy_failure_text(e), fixed) << e;
  for (int e : {ENOENT, EACCES, EPERM, EEXIST, EINTR, EIO, EBADF, ENXIO, EOVERFLOW, 0, 4095})
    EXPECT_EQ(copy_failure_text(e), os::error_text(e)) << e;
  // Pins the exact wording and the number 2 for ENOENT.
  EXPECT_EQ(copy_failure_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
