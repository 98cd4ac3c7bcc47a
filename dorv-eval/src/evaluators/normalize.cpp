#include "dorv-eval/src/evaluators/normalize.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/text/debug_quote.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_eval::evaluators {

namespace {

constexpr double kDefaultEpsilon = 1e-9;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// digits [. digits] [e [sign] digits], with at least one digit in the mantissa.
bool is_decimal(std::string_view s) {
  std::size_t i = 0, mantissa = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++mantissa;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa;
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::optional<double> numeric_form(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  double v;
  if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity")) {
    v = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_ascii_case(text, "nan")) {
    v = std::numeric_limits<double>::quiet_NaN();
  } else {
    if (!is_decimal(text)) return std::nullopt;
    // from_chars reads the nearest double; out-of-range values go to infinity or zero.
    auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      std::string copy(text);
      v = std::strtod(copy.c_str(), nullptr);
    } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
      return std::nullopt;
    }
  }
  return negative ? -v : v;
}

std::string collapse_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_run = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const char32_t c = text::decode(s, i);
    if (text::is_white_space(c)) {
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
      std::string_view t = s;
      while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
      return std::string(t);
    }
    std::string operator()(const NumericTolerance&) const { return std::string(s); }
    std::string operator()(const Extract& e) const {
      auto m = e.pattern.find(s);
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
  for (const auto& step : steps) {
    a = apply_normalize_strategy(step, a);
    b = apply_normalize_strategy(step, b);
    numeric = numeric || std::holds_alternative<NumericTolerance>(step);
  }
  if (numeric) {
    auto x = numeric_form(text::trim(a));
    auto y = numeric_form(text::trim(b));
    if (x && y) {
      out.equal = std::fabs(*x - *y) <= spec.epsilon.value_or(kDefaultEpsilon);  // NaN is never <=
      return out;
    }
  }
  out.equal = a == b;
  return out;
}

}  // namespace dorv_eval::evaluators
