/*
 * Splits a model reply into whole-file blocks, or else classifies it as a unified diff or as
 * prose. normalize_emission trims the reply and strips one outer code fence. It then feeds the
 * lines to a BlockReader, dropping a carriage return before a line feed. If any FILE: header was
 * seen, it returns the collected files; otherwise it keeps the body text and tests it for diff
 * markers.
 */
#include "dorv-coder/src/emission/emission.hpp"

#include "platform/text/white_space.hpp"

namespace dorv_coder {

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kHeader = "FILE: ";
constexpr std::string_view kEnd = "END-FILE";

// The reply without white space around it and without one outer fence.
std::string_view body_of(std::string_view raw) {
  // Example: "```diff\nX\n```" becomes "X". The opening fence and its info string up to the first
  // line feed go first, then the closing fence, then the trailing line feeds.
  std::string_view body = text::trim(raw);
  if (!body.starts_with(kFence)) return body;
  body.remove_prefix(kFence.size());
  std::size_t nl = body.find('\n');
  if (nl != std::string_view::npos) body.remove_prefix(nl + 1);  // the info string goes too
  if (body.ends_with(kFence)) body.remove_suffix(kFence.size());
  while (body.ends_with('\n')) body.remove_suffix(1);
  return body;
}

bool is_blank(std::string_view line) { return text::trim(line).empty(); }

// The blocks of the body, read line by line.
class BlockReader {
 public:
  // A header closes the open block, saving it only if it has had a non-blank line, and starts a
  // new block under the trimmed path.
  void line(std::string_view line) {
    if (line.starts_with(kHeader)) {
      std::string path(text::trim(line.substr(kHeader.size())));
      seen_header_ = true;
      if (open_ && !blank_) save();
      // A block that has had only blank lines so far is abandoned for the new path.
      path_ = std::move(path);
      buffer_.clear();
      open_ = true;
      blank_ = true;
      return;
    }
    // END-FILE saves the open block whatever it holds, so a block of blank lines is kept as a
    // file. Outside a block it only resets the blank flag.
    if (text::trim(line) == kEnd) {
      if (open_) save();
      blank_ = true;
      return;
    }
    if (!open_) return;  // prose outside blocks
    buffer_.append(line);
    buffer_.push_back('\n');
    // blank_ stays true only while every line so far in the block is white space; once false, it
    // stays false until the next header.
    if (blank_) blank_ = is_blank(line);
  }

  void finish() {
    // A block that never got its END-FILE is still kept when the reply ends, even if it holds only
    // blank lines.
    if (open_) save();
  }
  bool seen_header() const { return seen_header_; }
  FileMap take() { return std::move(files_); }

 private:
  void save() {
    while (buffer_.ends_with('\n')) buffer_.pop_back();
    files_.insert_or_assign(std::move(path_), std::move(buffer_));
    path_.clear();
    buffer_.clear();
    open_ = false;
  }

  FileMap files_;
  std::string path_;
  std::string buffer_;
  bool open_ = false;
  bool blank_ = true;
  bool seen_header_ = false;
};

}  // namespace

std::string_view Emission::kind_text() const {
  switch (kind) {
    case Kind::WholeFiles: return "whole_files";
    case Kind::UnifiedDiff: return "unified_diff";
    case Kind::Prose: return "prose";
  }
  // Reached only for a value outside the three kinds.
  return "prose";
}

std::size_t Emission::display_size() const { return kind == Kind::WholeFiles ? files.size() : text.size(); }

bool looks_like_unified_diff(std::string_view t) {
  const bool old_file = t.starts_with("--- ") || t.find("\n--- ") != std::string_view::npos;
  const bool new_file = t.find("\n+++ ") != std::string_view::npos;
  // A hunk header counts after a line feed, or as "@@ -" anywhere, including at the very start of
  // the text.
  const bool hunk = t.find("\n@@ ") != std::string_view::npos || t.find("@@ -") != std::string_view::npos;
  return old_file && new_file && hunk;
}

Emission normalize_emission(std::string_view raw) {
  const std::string_view body = body_of(raw);
  BlockReader blocks;
  std::string_view rest = body;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // Only a line that ended in a line feed loses its carriage return; a final line without a line
    // feed keeps it.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    blocks.line(line);
    // npos marks the last line, so the whole remainder is consumed. A body ending in a line feed
    // therefore yields no empty last line.
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  blocks.finish();

  Emission e;
  if (blocks.seen_header()) {
    e.kind = Emission::Kind::WholeFiles;
    e.files = blocks.take();
  } else {
    e.kind = looks_like_unified_diff(body) ? Emission::Kind::UnifiedDiff : Emission::Kind::Prose;
    e.text = std::string(body);
  }
  return e;
}

Emission whole_files_emission(FileMap files) {
  Emission e;
  e.kind = Emission::Kind::WholeFiles;
  e.files = std::move(files);
  return e;
}

}  // namespace dorv_coder
