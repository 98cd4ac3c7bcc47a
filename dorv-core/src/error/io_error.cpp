/*
 * Builds an IoError from an error number, classifying it into a kind and taking its text from the
 * platform's description of that number.
 */
#include "dorv-core/src/error/io_error.hpp"

#include <cerrno>

#include "platform/os/error_text.hpp"

namespace dorv_core::error {

IoError IoError::from_errno(int number) {
  // EACCES and EPERM both become PermissionDenied; any other unlisted number, 0 included, becomes
  // Other.
  IoKind kind = number == ENOENT                    ? IoKind::NotFound
                : number == EACCES || number == EPERM ? IoKind::PermissionDenied
                : number == EEXIST                  ? IoKind::AlreadyExists
                                                    : IoKind::Other;
  return {kind, os::error_text(number), number};
}

}  // namespace dorv_core::error
