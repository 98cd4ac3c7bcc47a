#include "dorv-tools/src/search.hpp"

#include <dirent.h>
#include <fcntl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "dorv-tools/src/literal_finder.hpp"
#include "platform/os/open_regular.hpp"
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

// The bytes of a regular file, or nothing (the file is then skipped without a report). The
// descriptor decides: it is opened without waiting for a FIFO's writer and must be a regular
// file. At most the size it had when opened is read (a file that grows meanwhile is searched as it
// was), and a file whose size is unknown (the kernel's pseudo-files report 0) at most
// kUnknownSizeLimit bytes, so no file can make the search read or hold without end.
std::optional<std::string> read_regular_file(const std::string& path) {
  auto file = os::open_regular(path);
  if (!file) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(file->st.st_size);
  const std::uint64_t limit = size == 0 ? kUnknownSizeLimit : size;
  if (limit > SIZE_MAX / 2) return std::nullopt;
  auto bytes = os::read_bounded(file->fd.get(), static_cast<std::size_t>(limit), static_cast<std::size_t>(size));
  if (!bytes) return std::nullopt;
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

// Line feeds in [from, to), sixteen bytes at a time where the processor allows: each block's
// matches are subtracted as -1 bytes into per-lane counters, summed before a lane could overflow.
std::uint64_t count_line_feeds(const char* from, const char* to) {
  std::uint64_t n = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  while (to - from >= 16) {
    __m128i lanes = _mm_setzero_si128();
    for (int k = 0; k < 255 && to - from >= 16; ++k, from += 16)
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), lf));
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    n += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  return n + static_cast<std::uint64_t>(std::count(from, to, '\n'));
}

// Only the lines holding the literal, each given to the per-line pattern; lines are counted only
// up to a hit. `first` is where the literal first occurs.
void scan_literal(const Matcher& m, const LiteralFinder& finder, std::size_t first, const std::string& path,
                  std::string_view text, std::vector<Hit>& hits) {
  const char* base = text.data();
  const std::size_t size = text.size();
  std::uint64_t number = 1;  // the number of the line starting at `counted`
  std::size_t counted = 0;
  std::size_t pos = 0;  // candidates start here
  while (pos < size && !full(hits)) {
    const std::size_t at = pos == 0 ? first : finder.find(text, pos);
    if (at == std::string_view::npos) return;
    std::size_t start = counted;
    if (at > counted) {
      const void* prev = ::memrchr(base + counted, '\n', at - counted);
      if (prev != nullptr) start = static_cast<std::size_t>(static_cast<const char*>(prev) - base) + 1;
    }
    const void* lf = std::memchr(base + at, '\n', size - at);
    std::size_t end = lf == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(lf) - base);
    const std::size_t next = lf == nullptr ? size : end + 1;
    if (lf != nullptr && end > start && base[end - 1] == '\r') --end;
    const std::string_view line = text.substr(start, end - start);
    if (m.line.search(line)) {
      number += count_line_feeds(base + counted, base + start);
      counted = start;
      hits.push_back(Hit{path, number, std::string(line)});
    }
    pos = next;
  }
}

// The hits in one file's bytes. Only a file of valid UTF-8 is searched; one that does not even hold
// the pattern's literal has no hit whatever its bytes, and is left unchecked.
void scan(const Matcher& m, const std::string& path, std::string_view text, std::vector<Hit>& hits) {
  if (!m.literal.empty()) {
    const LiteralFinder finder(m.literal);
    const std::size_t first = finder.find(text, 0);
    if (first != std::string_view::npos && text::is_utf8(text)) scan_literal(m, finder, first, path, text, hits);
    return;
  }
  if (!text::is_utf8(text)) return;
  if (m.whole_text && std::memchr(text.data(), '\r', text.size()) == nullptr)
    scan_candidates(m, path, text, hits);
  else
    scan_lines(m, path, text, hits);
}

}  // namespace

std::string required_literal(std::string_view pattern) {
  if (pattern.find('|') != std::string_view::npos) return {};
  static constexpr std::string_view kSpecial = "\\.^$|?*+()[]{}";
  std::size_t n = 0;
  while (n < pattern.size()) {
    const auto c = static_cast<unsigned char>(pattern[n]);
    if (c >= 0x80 || c < 0x20 || kSpecial.find(static_cast<char>(c)) != std::string_view::npos) break;
    ++n;
  }
  // A quantifier after the run applies to its last character, which may then be absent.
  if (n > 0 && n < pattern.size() && std::string_view("?*{+").find(pattern[n]) != std::string_view::npos) --n;
  return std::string(pattern.substr(0, n));
}

Result<void> search_dir(const std::string& dir, const Matcher& m, std::vector<Hit>& hits, os::VisitedDirs& visited) {
  if (full(hits)) return {};
  auto entries = os::sorted_dir_listing(dir);
  if (!entries) return fail_os(entries.error());
  for (const os::DirEntry& entry : *entries) {
    if (full(hits)) break;
    if (skipped_name(text::utf8_lossy(entry.name))) continue;
    std::string child = join_path(dir, entry.name);
    // An entry listed as a regular file (not a link) needs no look of its own: the descriptor
    // opened to read it is judged anyway.
    if (entry.type != DT_REG) {
      struct stat st {};
      if (::stat(child.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (!visited.enter(st.st_dev, st.st_ino)) continue;
        if (auto r = search_dir(child, m, hits, visited); !r) return r;
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
    }
    if (auto bytes = read_regular_file(child)) scan(m, text::utf8_lossy(child), *bytes, hits);
  }
  return {};
}

Result<std::vector<Hit>> search(std::string_view pattern, const std::string& root) {
  auto line = regex::Regex::compile(pattern);
  if (!line) return fail(fmt::format("invalid regex: {}", line.error()));
  Matcher m{std::move(*line), std::nullopt, required_literal(pattern)};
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
