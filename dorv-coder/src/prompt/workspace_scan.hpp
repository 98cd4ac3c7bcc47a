// The workspace scan: the source files of a workspace that a task mentions.
//
// The walk is depth first with each directory's entries in byte order. It skips every name that
// begins with "." and the names "node_modules" and "target", takes regular files whose extension
// is allow-listed, enters each directory once (by device and inode, so link loops end), and
// follows a symbolic link only when it resolves to the workspace, or beneath it to a path the walk
// itself would enter (no name it skips) and, for a file, take (an allow-listed extension): a link
// to a credentials folder or file, elsewhere or in the workspace (`.git/config`, `.env`,
// `credentials.json`), never reaches a prompt. Pipes, devices and sockets are skipped without being
// opened.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dorv-coder/src/prompt/coder_error.hpp"

namespace dorv_coder {

// A scanned file: the relative path text that the prompt shows, and the relative path as its
// names are on disk, through which the file is read.
struct ScannedFile {
  std::string text;     // "/" between components, invalid UTF-8 replaced
  std::string on_disk;  // "/" between components, each name's own bytes
};

// The scanned files in path order of their texts (files whose texts are equal keep the walk's
// order): the mentioned ones, or all when the task mentions none.
std::expected<std::vector<ScannedFile>, CoderError> scan_workspace(const std::string& workspace,
                                                                   std::string_view task);

// The texts of `scan_workspace`.
std::expected<std::vector<std::string>, CoderError> scan_workspace_for_files(const std::string& workspace,
                                                                             std::string_view task);

// Component-wise path order on relative path texts: src/a.rs before src-old.rs, a/b.rs before a.rs.
bool path_less(std::string_view a, std::string_view b);

}  // namespace dorv_coder
