// The coding prompt: the fixed system prompt that demands whole files, and a user message with the
// trimmed task and the scanned files verbatim, each as a "FILE: …" / "END-FILE" block, within a
// budget of kDefaultContextCapChars bytes. The first file that does not fit stops the injection
// (later files are never opened) and is reported by one warning event; no file is read past what
// remains of the budget plus one byte. Each file is read through its names as they are on disk,
// and shown under its relative path text (invalid UTF-8 replaced).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dorv-coder/src/prompt/coder_error.hpp"

namespace dorv_coder {

struct CoderPrompt {
  std::string system;
  std::string user;
  std::vector<std::string> included_files;  // in injection order
};

std::expected<CoderPrompt, CoderError> build_prompt(const std::string& workspace, std::string_view task);

}  // namespace dorv_coder
