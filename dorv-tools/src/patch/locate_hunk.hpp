// Finding where a hunk's old lines (its context and removed lines) sit in a file.
//
// The exact pass tries the anchor (old_start − 1, at most n) and then anchor + d, anchor − d for
// d = 1..64, comparing byte for byte; the first match wins. Failing that, two white-space-tolerant
// passes (trailing white space ignored, then white space at both ends) scan the whole file and
// succeed only with exactly one match in the file, lying within 64 lines of the anchor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dorv_tools::patch {

inline constexpr std::size_t kSearchWindow = 64;

// The file's lines, with trimmed forms computed when a tolerant pass first needs them.
class FileLines {
 public:
  explicit FileLines(std::vector<std::string_view> lines) : lines_(std::move(lines)) {}
  std::size_t size() const { return lines_.size(); }
  const std::vector<std::string_view>& exact() const { return lines_; }
  const std::vector<std::string_view>& trimmed_end();
  const std::vector<std::string_view>& trimmed();

 private:
  std::vector<std::string_view> lines_;
  std::optional<std::vector<std::string_view>> trimmed_end_, trimmed_;
};

// Where a hunk was found, and whether by the exact pass (its old lines equal the file's byte for
// byte, line ends set aside) rather than a white-space-tolerant one.
struct Location {
  std::size_t position;  // the index of the file line where the old lines begin
  bool exact;
};

// Where `old_lines` (not empty) begin in the file, or none.
std::optional<Location> locate_hunk(FileLines& file, const std::vector<std::string_view>& old_lines,
                                    std::uint64_t old_start);

}  // namespace dorv_tools::patch
