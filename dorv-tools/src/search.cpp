#include "dorv-tools/src/search.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "platform/os/open_cloexec.hpp"
#include "platform/os/read_bounded.hpp"
#include "platform/regex/regex.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_tools {
namespace {

// Whether a line match implies a multi-line match in the whole text. Assertions that only
// hold at the edges of the whole text (\A, \z) or flags turning multi-line mode off break that.
bool whole_text_equivalent(std::string_view pattern) {
  if (pattern.find("\\A") != std::string_view::npos || pattern.find("\\z") != std::string_view::npos) return false;
  for (std::size_t at = pattern.find("(?"); at != std::string_view::npos; at = pattern.find("(?", at + 2)) {
    std::size_t k = at + 2;
    bool negated = false;
    while (k < pattern.size() && (std::isalpha(static_cast<unsigned char>(pattern[k])) || pattern[k] == '-'))
      negated |= pattern[k++] == '-';
    if (negated) return false;
  }
  return true;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool skipped_name(const std::string& name) {
  return (!name.empty() && name[0] == '.') || name == "node_modules" || name == "target";
}

// The contents of a regular file, or nothing (the file is then skipped without a report). The
// descriptor decides: it is opened without waiting for a FIFO's writer and must be a regular
// file. At most the size it had when opened is read (a file that grows meanwhile is searched as it
// was), and a file whose size is unknown (the kernel's pseudo-files report 0) at most
// kUnknownSizeLimit bytes, so no file can make the search read or hold without end.
std::optional<std::string> read_text_file(const std::string& path) {
  auto fd = os::open_cloexec(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t limit = size == 0 ? kUnknownSizeLimit : size;
  if (limit > SIZE_MAX / 2) return std::nullopt;
  auto bytes = os::read_bounded(fd->get(), static_cast<std::size_t>(limit), static_cast<std::size_t>(size));
  if (!bytes || !text::is_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

bool full(const std::vector<Hit>& hits) { return hits.size() >= kMaxHits; }

// Every line in turn.
void scan_lines(const Matcher& m, const std::string& path, std::string_view text, std::vector<Hit>& hits) {
  std::uint64_t number = 0;
  std::size_t pos = 0;
  while (pos < text.size() && !full(hits)) {
    std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    if (end > pos && lf != std::string_view::npos && text[end - 1] == '\r') --end;
    std::string_view line = text.substr(pos, end - pos);
    ++number;
    if (m.line.search(line)) hits.push_back(Hit{path, number, std::string(line)});
    pos = next;
  }
}

// Only the lines holding the start of a multi-line match (a text without carriage returns).
void scan_candidates(const Matcher& m, const std::string& path, std::string_view text, std::vector<Hit>& hits) {
  std::uint64_t number = 1;  // the number of the line starting at pos
  std::size_t pos = 0;
  while (pos < text.size() && !full(hits)) {
    auto found = m.whole_text->find(text, pos);
    if (!found || found->whole.begin >= text.size()) return;
    std::size_t at = found->whole.begin;
    std::size_t start = pos;
    if (at > pos) {
      const char* head = text.data() + pos;
      const void* prev = ::memrchr(head, '\n', at - pos);
      if (prev != nullptr) start = static_cast<std::size_t>(static_cast<const char*>(prev) - text.data()) + 1;
      number += static_cast<std::uint64_t>(std::count(head, text.data() + start, '\n'));
    }
    std::size_t lf = text.find('\n', at);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (m.line.search(line)) hits.push_back(Hit{path, number, std::string(line)});
    pos = end + 1;
    ++number;
  }
}

void scan(const Matcher& m, const std::string& path, std::string_view text, std::vector<Hit>& hits) {
  if (m.whole_text && std::memchr(text.data(), '\r', text.size()) == nullptr)
    scan_candidates(m, path, text, hits);
  else
    scan_lines(m, path, text, hits);
}

}  // namespace

Result<void> search_dir(const std::string& dir, const Matcher& m, std::vector<Hit>& hits, os::VisitedDirs& visited) {
  if (full(hits)) return {};
  auto names = os::sorted_dir_entries(dir);
  if (!names) return fail_os(names.error());
  for (const std::string& name : *names) {
    if (full(hits)) break;
    if (skipped_name(text::utf8_lossy(name))) continue;
    std::string child = join_path(dir, name);
    struct stat st {};
    if (::stat(child.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!visited.enter(st.st_dev, st.st_ino)) continue;
      if (auto r = search_dir(child, m, hits, visited); !r) return r;
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (auto text = read_text_file(child)) scan(m, text::utf8_lossy(child), *text, hits);
  }
  return {};
}

Result<std::vector<Hit>> search(std::string_view pattern, const std::string& root) {
  auto line = regex::Regex::compile(pattern);
  if (!line) return fail(fmt::format("invalid regex: {}", line.error()));
  Matcher m{std::move(*line), std::nullopt};
  if (whole_text_equivalent(pattern)) {
    if (auto multi = regex::Regex::compile("(?m)" + std::string(pattern))) m.whole_text = std::move(*multi);
  }
  std::vector<Hit> hits;
  os::VisitedDirs visited;
  struct stat st {};
  if (::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) visited.enter(st.st_dev, st.st_ino);
  if (auto r = search_dir(root, m, hits, visited); !r) return std::unexpected(r.error());
  return hits;
}

}  // namespace dorv_tools
