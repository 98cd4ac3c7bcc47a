// The failure of a configuration file operation (the lock, the durable replacement, a read):
// its own text and the texts of the errors beneath it, outermost first.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/io_error.hpp"

namespace dorv_core::config {

// A durable replacement whose rename failed (`committed` false: the target is unchanged) or
// whose rename succeeded while the flush of the directory failed (`committed` true).
struct DurableReplaceError {
  std::string path;
  bool committed = false;
  os::IoError source;

  // "replaced {}, but could not durably sync its parent directory: {}" or "could not replace {}: {}".
  std::string text() const;
  // "DurableReplaceError { path: \"…\", committed: …, source: … }".
  std::string debug() const;
};

struct ConfigFileError {
  std::string message;
  std::vector<std::string> causes;
  std::optional<os::IoError> io;                // an operating-system error (message is its text)
  std::optional<DurableReplaceError> replace;   // a failed replacement

  static ConfigFileError of_io(os::IoError e) {
    ConfigFileError out{e.text(), {}, std::move(e), std::nullopt};
    return out;
  }
  static ConfigFileError of_replace(DurableReplaceError e) {
    ConfigFileError out{e.text(), {e.source.text()}, std::nullopt, std::move(e)};
    return out;
  }
  static ConfigFileError of_text(std::string text) { return ConfigFileError{std::move(text), {}, std::nullopt, std::nullopt}; }

  // The message followed by each cause, each preceded by ": ".
  std::string chain() const {
    std::string out = message;
    for (const std::string& c : causes) out += ": " + c;
    return out;
  }
};

}  // namespace dorv_core::config
