// An operating-system failure as file operations report it: the error number, or 0 with a text of
// the program's own ("failed to write whole buffer", "too many temporary files exist").
#pragma once

#include <expected>
#include <string>

namespace os {

struct IoError {
  int code = 0;
  std::string message;  // used when `code` is 0

  static IoError from_errno(int number) { return IoError{number, {}}; }
  static IoError own(std::string text) { return IoError{0, std::move(text)}; }

  // "{description} (os error {n})" for an error number, otherwise the program's text.
  std::string text() const;
  bool not_found() const;
  bool operator==(const IoError&) const = default;
};

template <class T>
using IoResult = std::expected<T, IoError>;

}  // namespace os
