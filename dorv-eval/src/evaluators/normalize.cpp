/*
 * Turns the names in an OutputMatch's normalize list into steps, runs each step on both the
 * captured and the expected text in list order, then compares the two. Unknown names, a missing
 * extract pattern and a pattern that does not compile become warnings and add no step. When
 * numeric_tolerance is named and both results parse as decimal numbers, they compare within
 * epsilon; otherwise the bytes must be equal.
 */
#include "dorv-eval/src/evaluators/normalize.hpp"

#include <fmt/format.h>

#include <cmath>

#include "platform/text/decimal_number.hpp"
#include "platform/text/debug_quote.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_eval::evaluators {

namespace {

constexpr double kDefaultEpsilon = 1e-9;

}  // namespace

std::string collapse_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_run = false;
  // decode moves i past the character it reads, so a multi-byte character is copied whole as
  // s[start, i).
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const char32_t c = text::decode(s, i);
    if (text::is_white_space(c)) {
      // Only the first white-space character of a run writes a space: "a \t\n b" gives "a b", and
      // " x " keeps its end spaces as " x ".
      if (!in_run) out.push_back(' ');
      in_run = true;
      continue;
    }
    in_run = false;
    out.append(s.substr(start, i - start));
  }
  return out;
}

std::string apply_normalize_strategy(const NormalizeStrategy& step, std::string_view s) {
  struct Apply {
    std::string_view s;
    std::string operator()(const Trim&) const { return std::string(text::trim(s)); }
    std::string operator()(const CollapseWhitespace&) const { return collapse_whitespace(s); }
    std::string operator()(const TrailingNewlines&) const {
      // Any mix of trailing CR and LF goes: "x\r\n\n" gives "x"; a CR or LF inside the text stays.
      std::string_view t = s;
      while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
      return std::string(t);
    }
    // Leaves the text as it is; its presence only makes compare_normalized try a numeric
    // comparison.
    std::string operator()(const NumericTolerance&) const { return std::string(s); }
    std::string operator()(const Extract& e) const {
      auto m = e.pattern.find(s);
      // No match, or a pattern without a first capture group, leaves the text unchanged instead of
      // emptying it.
      if (!m) return std::string(s);
      auto g = m->group(s, 1);
      return g ? std::string(*g) : std::string(s);
    }
  };
  return std::visit(Apply{s}, step);
}

Comparison compare_normalized(std::string_view captured, std::string_view expected, const OutputMatch& spec) {
  Comparison out;
  std::vector<NormalizeStrategy> steps;
  for (const std::string& name : spec.normalize) {
    if (name == "trim") {
      steps.emplace_back(Trim{});
    } else if (name == "collapse_whitespace") {
      steps.emplace_back(CollapseWhitespace{});
    } else if (name == "trailing_newline") {
      steps.emplace_back(TrailingNewlines{});
    } else if (name == "numeric_tolerance") {
      steps.emplace_back(NumericTolerance{});
    } else if (name == "regex_extract") {
      if (!spec.extract_pattern) {
        out.warnings.emplace_back("regex_extract: no extract_pattern configured; skipped");
        continue;
      }
      auto compiled = regex::Regex::compile(*spec.extract_pattern);
      if (!compiled) {
        out.warnings.push_back(fmt::format("regex_extract: invalid pattern {}: {}",
                                           text::debug_quoted(*spec.extract_pattern), compiled.error()));
        continue;
      }
      steps.emplace_back(Extract{std::move(*compiled)});
    } else {
      out.warnings.push_back(fmt::format("unknown normalize strategy {}; skipped", text::debug_quoted(name)));
    }
  }
  std::string a(captured), b(expected);
  bool numeric = false;
  // Both sides go through the same steps in the same order, so the order matters: trim before
  // regex_extract differs from regex_extract before trim.
  for (const auto& step : steps) {
    a = apply_normalize_strategy(step, a);
    b = apply_normalize_strategy(step, b);
    numeric = numeric || std::holds_alternative<NumericTolerance>(step);
  }
  if (numeric) {
    // Trimmed first so surrounding white space does not stop the parse; with the default epsilon,
    // "3.0\n" and "3" compare equal.
    auto x = text::parse_decimal_number(text::trim(a));
    auto y = text::parse_decimal_number(text::trim(b));
    if (x && y) {
      out.equal = std::fabs(*x - *y) <= spec.epsilon.value_or(kDefaultEpsilon);  // NaN is never <=
      return out;
    }
  }
  // Reached with no numeric step, or when either side does not parse as a number; then plain byte
  // equality decides.
  out.equal = a == b;
  return out;
}

}  // namespace dorv_eval::evaluators
