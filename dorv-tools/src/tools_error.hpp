// The one error type of the workspace tools: a message text, which is all that reaches Python.
#pragma once

#include <expected>
#include <string>

#include "platform/os/error_text.hpp"
#include "platform/os/read_file.hpp"

namespace dorv_tools {

struct ToolsError {
  std::string message;

  // An operating-system failure: "{description} (os error {number})".
  static ToolsError os(int number) { return ToolsError{::os::error_text(number)}; }
  bool operator==(const ToolsError&) const = default;
};

template <class T>
using Result = std::expected<T, ToolsError>;

inline std::unexpected<ToolsError> fail(std::string message) {
  return std::unexpected(ToolsError{std::move(message)});
}
inline std::unexpected<ToolsError> fail_os(int number) { return std::unexpected(ToolsError::os(number)); }

}  // namespace dorv_tools
