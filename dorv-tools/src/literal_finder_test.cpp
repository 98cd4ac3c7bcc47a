// The literal finder's loops against the plain substring search, around the edges of their steps.
#include "dorv-tools/src/literal_finder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace dorv_tools {
namespace {

using Width = LiteralFinder::Width;

std::vector<Width> widths() {
  std::vector<Width> out;
  for (Width w : {Width::kSse2, Width::kAvx2})
    if (LiteralFinder::supported(w)) out.push_back(w);
  return out;
}

// Compares every supported loop with std::string_view::find for each start position, on a copy of
// the text that ends its allocation, so that a read past the text is seen by the sanitizers.
void expect_like_find(std::string_view literal, const std::string& text) {
  const LiteralFinder finder(literal);
  const std::vector<char> copy(text.begin(), text.end());
  const std::string_view view(copy.data(), copy.size());
  for (Width w : widths()) {
    for (std::size_t from = 0; from <= text.size() + 1; ++from) {
      const std::size_t want = from > text.size() ? std::string_view::npos : view.find(literal, from);
      ASSERT_EQ(finder.find(view, from, w), want)
          << "width " << static_cast<int>(w) << " literal '" << literal << "' text '" << text << "' from " << from;
    }
  }
}

// Literals whose tested bytes (the rarest two) stand side by side, apart, far apart (more than a
// step), at either end, or are alike.
const char* const kLiterals[] = {"needle", "ab", "x", "Q_______________________________________Z", "Zaaaaaaa",
                                 "aaaaaaaZ", "aaaa", "fn main"};

// Sizes around the steps of the loops (16 and 64) and their multiples.
std::vector<std::size_t> sizes() {
  std::vector<std::size_t> out;
  for (std::size_t n = 0; n <= 20; ++n) out.push_back(n);
  for (std::size_t edge : {32, 48, 64, 80, 128, 192})
    for (std::size_t n = edge - 2; n <= edge + 2; ++n) out.push_back(n);
  return out;
}

TEST(LiteralFinder, FindsTheLiteralAtEveryPlace) {
  for (std::string_view literal : kLiterals) {
    for (std::size_t size : sizes()) {
      if (size < literal.size()) continue;
      for (std::size_t at = 0; at + literal.size() <= size; ++at) {
        std::string text(size, '.');
        text.replace(at, literal.size(), literal);
        expect_like_find(literal, text);
      }
    }
  }
}

// Texts full of near misses: the literal with one byte changed, so the tested bytes agree at many
// places where the literal is not, and the literal itself at one place or none.
TEST(LiteralFinder, PassesOverNearMisses) {
  for (std::string_view literal : kLiterals) {
    for (std::size_t wrong = 0; wrong < literal.size(); ++wrong) {
      std::string miss(literal);
      miss[wrong] = '#';
      for (std::size_t size : sizes()) {
        std::string text;
        while (text.size() < size) text += miss;
        text.resize(size);
        expect_like_find(literal, text);
        for (std::size_t at = 0; at + literal.size() <= size; at += 7) {
          std::string with = text;
          with.replace(at, literal.size(), literal);
          expect_like_find(literal, with);
        }
      }
    }
  }
}

// Random texts over the literal's own bytes, where partial and overlapping occurrences abound.
TEST(LiteralFinder, AgreesWithSubstringSearchOnRandomTexts) {
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    std::string literal;
    const std::size_t n = 1 + rng() % 6;
    for (std::size_t k = 0; k < n; ++k) literal += "abcz\n "[rng() % 6];
    std::string text;
    const std::size_t size = rng() % 200;
    for (std::size_t k = 0; k < size; ++k) text += rng() % 4 ? literal[rng() % n] : "abcz\n "[rng() % 6];
    expect_like_find(literal, text);
  }
}

}  // namespace
}  // namespace dorv_tools
