/*
 * Drives input_properties_hold over generated texts. One test joins random tokens into short
 * texts. The other checks each seed document as it is, then corrupts copies with a few random byte
 * inserts, deletions and overwrites. Both generators have fixed seeds, so a failure repeats on
 * every run and the failing text is printed.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dorv-core/src/config/input_check.hpp"

namespace dorv_core::config {
namespace {

// Adjacent string literals join, so this holds 11 seeds. Between them they reach permission
// choices, backend lists with nested tables, tui, crews, loadouts, dgx, providers, bundles and a
// probe record, plus an integer at the unsigned 64-bit limit, a multi-line string and a date-time.
const std::vector<std::string> kSeeds = {
    "arrays = \"append\"\n",
    "fs_read = { only = [\"src\", \"b\"] }\nfs_write = \"all\"\nexec = { all = [] }\nnet = \"all\"\n"
    "max_calls = { at_most = 3 }\nvalid_for_generation = { only = [1, 2] }\n",
    "[chat_completions]\ncognition = true\n[responses]\nreasoning_effort = [\"low\", { high = {} }]\n",
    "preset = \"read_only\"\nprompt_default = \"deny\"\nnet = [\"a\", 'b']\n",
    "language_packs = [{ name = \"c\", extensions = [\".c\"], symbols = [[\"^int\", \"fn\"]] }]\n",
    "timeout_ms = 18446744073709551615\nnudge = \"\"\"\nmore\"\"\"\nx = 1979-05-27T07:32:00Z\n",
    "[a.b]\nc = [1, 2.5, inf, nan, -0x10, 0o7, 0b1]\n[[d]]\ne = 07:32:00\n",
    "[[backends]]\nname = \"a\"\nslots = 2\ntiers = [\"FAST\", { REVIEW = {} }]\nkind = \"vllm\"\n"
    "[backends.capability]\nthinking_default = true\n[backends.provenance]\nsource = \"s\"\n"
    "[[backends]]\nname = \"b\"\nram_gib = 8\n",
    "[tui]\ngutter = 65535\nedit_mode = \"vi\"\n[tui.permissions]\nprompt_default = \"deny\"\n"
    "[crews.x]\nplanner = \"p\"\nbudgets = [1, 2, 3, [\"a\"]]\n[loadouts.fast.settings]\nnum_ctx = 8192\n",
    "[dgx]\nactive_endpoint = \"vllm\"\n[[dgx.nodes]]\nname = \"n\"\n[[dgx.formations]]\nname = \"f\"\nmodel = \"m\"\n"
    "[[providers]]\nname = \"p\"\ncommand = \"c\"\ntiers = []\n[[model_tuning]]\nmodel = \"m\"\n"
    "[bundles.web]\nfamilies = { go = \"g\" }\n[crew.clamp]\nfs_read = \"all\"\n",
    "name = \"n\"\nendpoint = \"e\"\nrecord = \"probe_v1\"\nprovenance = { derived_serving = true }\n",
};

// Tokens mix TOML punctuation, keywords, headers and key names with edge cases: the reserved
// date-time key, a lone 0xff byte, a carriage return, integers at and past the 64-bit bounds, one
// beyond 128 bits, and a float literal that overflows a double.
const std::vector<std::string> kTokens = {
    "a", "b", "1", "_", ".", "-", "+", "=", "[", "]", "{", "}", "\"", "'", ",", "#", "\n", " ", "\t", "e", "x",
    "0", ":", "T", "Z", "inf", "nan", "true", "1979-05-27", "07:32:00", "\\u0041", "\"\"\"", "'''", "\xc3\xa9",
    "\xff", "\r", "only", "all", "at_most", "fs_read", "arrays", "$__toml_private_datetime", "[[backends]]",
    "slots", "tiers", "FAST", "planner", "[tui]", "gutter", "crews", "nodes", "formations", "name", "model",
    "18446744073709551615", "9223372036854775808",
    "99999999999999999999999999999999999999999", "1e999"};

TEST(ConfigInputCheck, RandomTokenTexts) {
  std::mt19937 rng(20261212);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Each text has 0 to 30 tokens, so the empty text is checked too.
    for (int n = std::uniform_int_distribution<int>(0, 30)(rng); n > 0; --n)
      text += kTokens[std::uniform_int_distribution<std::size_t>(0, kTokens.size() - 1)(rng)];
    ASSERT_TRUE(input_properties_hold(text)) << text;
  }
}

TEST(ConfigInputCheck, MutatedDocuments) {
  std::mt19937 rng(7);
  for (const std::string& seed : kSeeds) ASSERT_TRUE(input_properties_hold(seed)) << seed;
  for (int i = 0; i < 8000; ++i) {
    // Seeds are taken in turn: 8000 = 11 × 727 + 3, so the first three seeds get 728 mutated
    // copies and the rest 727.
    std::string text = kSeeds[i % kSeeds.size()];
    for (int n = std::uniform_int_distribution<int>(1, 4)(rng); n > 0; --n) {
      // The position may equal text.size() so that an insert can append. At that position an erase
      // or overwrite does nothing.
      std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(rng);
      char byte = char(std::uniform_int_distribution<int>(0, 255)(rng));
      switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
        case 0: text.insert(text.begin() + at, byte); break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = byte;
      }
    }
    ASSERT_TRUE(input_properties_hold(text)) << text;
  }
}

}  // namespace
}  // namespace dorv_core::config
