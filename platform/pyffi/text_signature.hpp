// Text signatures read at compile time: "name(a, b, c=None)", "name($self, a, kind=\"observed\")",
// "name($cls, s)".
// A declaration names its parameters once, in its text signature; the matcher's description, the
// docstring's first line and the count checked against the body all come from it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace pyffi {

// A string literal usable as a template argument: pyffi::function<"root(kind, material, seq)", ...>.
template <std::size_t N>
struct Text {
  char chars[N]{};
  constexpr Text(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
  static constexpr std::size_t size = N - 1;
};

// The default of an optional parameter, as the text signature spells it.
struct Default {
  enum Kind { Required, None, True, False, Int, Str } kind = Required;
  long long integer = 0;
  std::string_view text;  // the contents of a Str default, without its quotes
};

namespace detail {

// Fails the constant evaluation with the reason in the compiler's message.
inline void signature_error(const char* /*reason*/) {}

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
constexpr bool is_name_char(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
// The first position of `c` in `s`, or npos. (string_view::find compares a pointer into the
// template argument's object with null, which GCC cannot evaluate as a constant in sanitizer
// builds.)
constexpr std::size_t index_of(std::string_view s, char c) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == c) return i;
  return std::string_view::npos;
}

constexpr std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}
constexpr bool is_name(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!is_name_char(c)) return false;
  return true;
}

constexpr Default read_default(std::string_view s) {
  if (s == "None") return {Default::None};
  if (s == "True") return {Default::True};
  if (s == "False") return {Default::False};
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    std::string_view inner = s.substr(1, s.size() - 2);
    for (char c : inner)
      if (c == '\\' || c == s.front()) signature_error("escapes in a default text are not supported");
    return {Default::Str, 0, inner};
  }
  bool negative = !s.empty() && s[0] == '-';
  std::string_view digits = negative ? s.substr(1) : s;
  if (digits.empty()) signature_error("empty default");
  long long v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') signature_error("a default must be None, True, False, an integer or a quoted text");
    v = v * 10 + (c - '0');
  }
  return {Default::Int, negative ? -v : v};
}

}  // namespace detail

// One text signature, read. Names keep their place in `text`, where each is followed by a NUL, so
// `name_of(i)` is a C string of static storage when the Parsed object has static storage.
template <std::size_t N>
struct Parsed {
  std::array<char, N + 1> text{};     // the signature with a NUL after the function name and each parameter name
  std::size_t name_at = 0;            // the function (or class) name
  bool method = false;                // begins with $self
  bool class_method = false;          // begins with $cls
  std::size_t count = 0;              // parameters, $self not counted
  std::size_t required = 0;           // leading parameters without a default
  std::array<std::size_t, N / 2 + 1> param_at{};
  std::array<Default, N / 2 + 1> defaults{};

  constexpr const char* function_name() const { return text.data() + name_at; }
  constexpr const char* param_name(std::size_t i) const { return text.data() + param_at[i]; }
};

template <std::size_t N>
constexpr Parsed<N> parse_text_signature(std::string_view sig) {
  using namespace detail;
  Parsed<N> p;
  for (std::size_t i = 0; i < sig.size(); ++i) p.text[i] = sig[i];
  std::size_t open = index_of(sig, '(');
  if (open == std::string_view::npos || sig.empty() || sig.back() != ')')
    signature_error("a text signature reads name(parameters)");
  if (!is_name(sig.substr(0, open))) signature_error("the name before '(' is not a Python name");
  p.text[open] = '\0';
  p.name_at = 0;
  // Split the parameters at the commas outside quotes.
  std::size_t start = open + 1, end = sig.size() - 1;
  bool seen_default = false;
  char quote = 0;
  for (std::size_t i = start; i <= end; ++i) {
    char c = i < end ? sig[i] : ',';
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (c != ',') continue;
    std::string_view piece = sig.substr(start, i - start);
    std::size_t lead = 0;
    while (lead < piece.size() && is_blank(piece[lead])) ++lead;
    std::string_view item = trim(piece);
    std::size_t item_at = start + lead;
    start = i + 1;
    if (item.empty()) {
      if (i == end && p.count == 0 && !p.method && !p.class_method) break;  // "name()"
      signature_error("empty parameter");
    }
    if (item == "$self" || item == "$cls") {
      if (p.method || p.class_method || p.count != 0) signature_error("$self or $cls must come first");
      (item == "$self" ? p.method : p.class_method) = true;
      continue;
    }
    if (item == "/" || item == "*" || item[0] == '*') signature_error("positional-only and keyword-only markers are not supported");
    std::size_t eq = index_of(item, '=');
    std::string_view name = trim(item.substr(0, eq));
    if (!is_name(name)) signature_error("a parameter is not a Python name");
    Default d;
    if (eq != std::string_view::npos) {
      d = read_default(trim(item.substr(eq + 1)));
      seen_default = true;
    } else if (seen_default) {
      signature_error("a parameter without a default follows one with a default");
    } else {
      ++p.required;
    }
    p.text[item_at + name.size()] = '\0';
    p.param_at[p.count] = item_at;
    p.defaults[p.count] = d;
    ++p.count;
  }
  if (quote != 0) signature_error("unterminated quote");
  return p;
}

// The parsed form of a signature given as a template argument, kept for the process.
template <Text Sig>
inline constexpr auto parsed_signature = parse_text_signature<Text<Sig.size + 1>::size>(Sig.view());

}  // namespace pyffi
