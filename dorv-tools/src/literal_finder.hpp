// Finding a literal in a text by two of its bytes, the rarest two by their commonness in source
// text and prose, tested together at many positions at once; a position where both agree is then
// compared whole. The first occurrence is found, whatever the width of the loop that finds it.
//
// The loop exists in two widths: sixteen positions at a time with SSE2 (every x86-64 processor)
// and sixty-four with AVX2. find() uses the widest the processor runs, chosen once per process;
// a loop hands the positions left too few for its step to the narrower one, and the last few
// to a plain byte loop.
#pragma once

#include <cstddef>
#include <string_view>

namespace dorv_tools {

class LiteralFinder {
 public:
  enum class Width { kSse2, kAvx2 };

  // `literal` must not be empty and must outlive the finder.
  explicit LiteralFinder(std::string_view literal);

  // The first position at or after `from` where the literal starts, or npos.
  std::size_t find(std::string_view text, std::size_t from) const;
  // The same with a chosen loop (tests); the width must be supported.
  std::size_t find(std::string_view text, std::size_t from, Width width) const;
  // Whether this processor runs the loop of that width.
  static bool supported(Width width);

 private:
  std::string_view literal_;
  std::size_t first_ = 0, second_ = 0;  // the offsets of the two bytes tested first
};

}  // namespace dorv_tools
