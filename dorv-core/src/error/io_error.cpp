#include "dorv-core/src/error/io_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace dorv_core::error {

IoError IoError::from_errno(int number) {
  IoKind kind = number == ENOENT   ? IoKind::NotFound
                : number == EACCES || number == EPERM ? IoKind::PermissionDenied
                : number == EEXIST ? IoKind::AlreadyExists
                                   : IoKind::Other;
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in `buffer`.
  const char* description = strerror_r(number, buffer, sizeof buffer);
  return {kind, fmt::format("{} (os error {})", description, number), number};
}

}  // namespace dorv_core::error
