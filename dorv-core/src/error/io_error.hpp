// dorv_core::error::IoError — an operating-system I/O failure: its kind and its text, which for
// an error number is the system's description followed by " (os error {n})".
#pragma once

#include <string>

namespace dorv_core::error {

enum class IoKind { NotFound, PermissionDenied, AlreadyExists, Other };

struct IoError {
  IoKind kind = IoKind::Other;
  std::string message;
  // The error number, 0 for an error made by the program itself.
  int os_code = 0;

  static IoError from_errno(int number);
  std::string text() const { return message; }
  bool operator==(const IoError&) const = default;
};

}  // namespace dorv_core::error
