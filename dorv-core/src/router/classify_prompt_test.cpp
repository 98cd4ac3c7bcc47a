/*
 * Table test of classify_prompt without an override, plus checks that an override returns itself
 * at confidence 1.0 for any prompt, and of two tier names.
 */
#include "dorv-core/src/router/classify_prompt.hpp"

#include <gtest/gtest.h>

namespace dorv_core::router {
namespace {

// "refactor then critique" is Review because the review group is checked first; full-width and
// accented "review" fall through to the length rule.
TEST(ClassifyPrompt, Table) {
  std::string e3;
  // "€" is three bytes in UTF-8, so 66 of them make 198 bytes and 70 make 210: length counts
  // bytes, not characters, as do the 18 and 7 of the last two cases.
  for (int i = 0; i < 66; ++i) e3 += "€";
  std::string e70;
  for (int i = 0; i < 70; ++i) e70 += "€";
  struct Case {
    std::string prompt;
    Tier tier;
    double confidence;
    std::string reason;
  } cases[] = {
      {"", Tier::Fast, 0.7, "short prompt (0 chars < 200)"},
      {"Please REVIEW this", Tier::Review, 0.85, "review keyword detected"},
      {"a preview", Tier::Review, 0.85, "review keyword detected"},
      {"upgrade it", Tier::Review, 0.85, "review keyword detected"},
      {"CritiQue", Tier::Review, 0.85, "review keyword detected"},
      {"the architecture", Tier::Complex, 0.8, "complex keyword detected"},
      {"Redesign", Tier::Complex, 0.8, "complex keyword detected"},
      {"refactor then critique", Tier::Review, 0.85, "review keyword detected"},
      {std::string(199, 'x'), Tier::Fast, 0.7, "short prompt (199 chars < 200)"},
      {std::string(200, 'x'), Tier::Standard, 0.5, "no keyword match, length >= 200"},
      {e70, Tier::Standard, 0.5, "no keyword match, length >= 200"},
      {e3, Tier::Fast, 0.7, "short prompt (198 chars < 200)"},
      {"ＲＥＶＩＥＷ", Tier::Fast, 0.7, "short prompt (18 chars < 200)"},
      {"rÉview", Tier::Fast, 0.7, "short prompt (7 chars < 200)"},
  };
  for (const Case& c : cases) {
    Classification r = classify_prompt(std::nullopt, c.prompt);
    EXPECT_EQ(r.tier, c.tier) << c.prompt;
    // Exact equality on doubles holds because the function returns these same literals.
    EXPECT_EQ(r.confidence, c.confidence) << c.prompt;
    EXPECT_EQ(r.reasons, std::vector<std::string>{c.reason}) << c.prompt;
  }
}

TEST(ClassifyPrompt, OverrideWins) {
  for (Tier t : {Tier::Fast, Tier::Standard, Tier::Complex, Tier::Review}) {
    for (const char* prompt : {"", "review", "refactor"}) {
      EXPECT_EQ(classify_prompt(t, prompt), (Classification{t, 1.0, {"tier override active"}}));
    }
  }
  // tier_name indexes kTierNames by the enumerator's value.
  EXPECT_EQ(tier_name(Tier::Review), "Review");
  EXPECT_EQ(tier_name(Tier::Fast), "Fast");
}

}  // namespace
}  // namespace dorv_core::router
