#include "dorv-core/src/symbols/imports.hpp"

#include "platform/regex/regex.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_core::symbols {

namespace {

constexpr std::string_view kRustUse = R"(^\s*(?:pub\s*(?:\([^)]*\)\s*)?)?use\s+(.+?)\s*;)";
constexpr std::string_view kPythonFrom = R"(^\s*from\s+([\w.-]+)\s+import\s+(.+?)\s*$)";
constexpr std::string_view kPythonImport = R"(^\s*import\s+(.+?)\s*$)";

// The fixed patterns, compiled once on first use and shared by every call (matching keeps no
// state in them, so threads may share them).
const regex::Regex& compiled(std::string_view pattern) {
  auto r = regex::Regex::compile(pattern);
  if (!r) std::abort();  // a fixed pattern of the program that does not compile
  return *new regex::Regex(std::move(*r));
}

// The first maximal run of characters other than White_Space; empty when there is none.
std::string_view first_word(std::string_view s) {
  s = text::trim_start(s);
  std::size_t end = 0;
  while (end < s.size()) {
    std::size_t next = end;
    if (text::is_white_space(text::decode(s, next))) break;
    end = next;
  }
  return s.substr(0, end);
}

// Calls f(line, number) for every line: split at line feeds, one carriage return before each
// line feed dropped, a last line counted only when it is not empty.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line;
    if (nl == std::string_view::npos) {
      line = text.substr(start);
      start = text.size();
    } else {
      line = text.substr(start, nl - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      start = nl + 1;
    }
    f(line, ++number);
  }
}

// Calls f(piece) for each piece of `s` split at every ",".
template <class F>
void for_each_piece(std::string_view s, F&& f) {
  while (true) {
    std::size_t comma = s.find(',');
    f(s.substr(0, comma));
    if (comma == std::string_view::npos) return;
    s.remove_prefix(comma + 1);
  }
}

std::string_view strip_parens(std::string_view s) {
  while (!s.empty() && (s.front() == '(' || s.front() == ')')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '(' || s.back() == ')')) s.remove_suffix(1);
  return s;
}

void python_line(const regex::Regex& from, const regex::Regex& import, std::string_view line,
                 std::size_t number, std::vector<ImportRef>& out) {
  // Both patterns need the word "import": most lines are settled without running them.
  if (line.find("import") == std::string_view::npos) return;
  if (auto m = from.find(line)) {
    std::string module(*m->group(line, 1));
    if (module.starts_with('.')) return;
    std::string_view names = text::trim(*m->group(line, 2));
    if (names == "(") {
      out.push_back({module, std::nullopt, number});
      return;
    }
    std::size_t before = out.size();
    for_each_piece(names, [&](std::string_view piece) {
      std::string_view name = strip_parens(first_word(piece));
      if (!name.empty() && name != "*") out.push_back({module, std::string(name), number});
    });
    if (out.size() == before) out.push_back({module, std::nullopt, number});
    return;
  }
  if (auto m = import.find(line)) {
    for_each_piece(*m->group(line, 1), [&](std::string_view piece) {
      std::string_view word = first_word(piece);
      if (!word.empty()) out.push_back({std::string(word), std::nullopt, number});
    });
  }
}

void rust_line(const regex::Regex& use, std::string_view line, std::size_t number,
               std::vector<ImportRef>& out) {
  if (line.find("use") == std::string_view::npos) return;  // the pattern needs the word
  auto m = use.find(line);
  if (!m) return;
  std::string_view body = text::trim(*m->group(line, 1));
  if (std::size_t group = body.find("::{"); group != std::string_view::npos) {
    std::string module(body.substr(0, group));
    std::string_view rest = body.substr(group + 3);
    while (rest.ends_with('}')) rest.remove_suffix(1);
    for_each_piece(rest, [&](std::string_view piece) {
      std::string_view word = first_word(piece);
      if (word.empty() || word == "self" || word == "*") {
        out.push_back({module, std::nullopt, number});
      } else {
        out.push_back({module, std::string(word), number});
      }
    });
    return;
  }
  if (body.size() >= 3 && body.ends_with("::*")) {
    out.push_back({std::string(body.substr(0, body.size() - 3)), std::nullopt, number});
    return;
  }
  std::string_view word = first_word(body);
  if (word.empty()) word = body;
  if (std::size_t sep = word.rfind("::"); sep != std::string_view::npos) {
    out.push_back({std::string(word.substr(0, sep)), std::string(word.substr(sep + 2)), number});
  } else {
    out.push_back({std::string(word), std::nullopt, number});
  }
}

}  // namespace

std::vector<ImportRef> extract_imports(std::string_view source, ImportLanguage language) {
  std::vector<ImportRef> out;
  if (language == ImportLanguage::Rust) {
    static const regex::Regex& use = compiled(kRustUse);
    for_each_line(source, [&](std::string_view line, std::size_t n) { rust_line(use, line, n, out); });
  } else {
    static const regex::Regex& from = compiled(kPythonFrom);
    static const regex::Regex& import = compiled(kPythonImport);
    for_each_line(source, [&](std::string_view line, std::size_t n) {
      python_line(from, import, line, n, out);
    });
  }
  return out;
}

}  // namespace dorv_core::symbols
