/*
 * Builds the coder prompt. It scans the workspace for the task's files and reads each into a
 * FILE:/END-FILE block while the total stays within kDefaultContextCapChars. It stops at the first
 * file that would not fit and emits one warning for it. A scan or read error ends the build with
 * that error.
 */
#include "dorv-coder/src/prompt/build_prompt.hpp"

#include <fmt/format.h>

#include "dorv-coder/src/prompt/diagnostics.hpp"
#include "dorv-coder/src/prompt/read_workspace_file.hpp"
#include "dorv-coder/src/prompt/system_prompt.hpp"
#include "dorv-coder/src/prompt/workspace_scan.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_coder {

namespace {

// Joins without doubling a slash; an empty directory gives the relative path unchanged.
std::string join(const std::string& dir, std::string_view rel) {
  if (dir.empty()) return std::string(rel);
  if (dir.ends_with('/')) return dir + std::string(rel);
  return dir + "/" + std::string(rel);
}

}  // namespace

std::expected<CoderPrompt, CoderError> build_prompt(const std::string& workspace, std::string_view task) {
  auto files = scan_workspace(workspace, task);
  if (!files) return std::unexpected(std::move(files.error()));
  std::string context;
  std::vector<std::string> included;
  for (const ScannedFile& file : *files) {
    // A file longer than what remains of the budget cannot fit, whatever it holds: it is read only
    // far enough to tell.
    auto contents = read_workspace_file(join(workspace, file.on_disk), kDefaultContextCapChars - context.size());
    if (!contents) return std::unexpected(std::move(contents.error()));
    std::string block;
    if (*contents) block = fmt::format("FILE: {}\n{}\nEND-FILE\n\n", file.text, **contents);
    // An empty contents value means the file ran past the remaining budget while being read;
    // either way the loop stops, so later files are never opened. Example with a cap of 32000: a
    // 20000-byte a.rs fits, and a 20000-byte b.rs exceeds the roughly 12000 bytes left.
    if (!*contents || context.size() + block.size() > kDefaultContextCapChars) {
      warn({"dorv_coder::prompt",
            "dorv-coder context cap reached; dropping remaining files",
            {{"included", included.size()}, {"total", files->size()}, {"cap", kDefaultContextCapChars}}});
      break;
    }
    context += block;
    included.push_back(file.text);
  }
  CoderPrompt p;
  p.system = std::string(kWholeFileSystemPrompt);
  // The task is trimmed here, while the file blocks are inserted unchanged.
  p.user = fmt::format("Task:\n{}\n\nFiles in the workspace (verbatim contents):\n{}", text::trim(task), context);
  p.included_files = std::move(included);
  return p;
}

}  // namespace dorv_coder
