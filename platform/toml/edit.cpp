#include "platform/toml/edit.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/toml/parse.hpp"

namespace toml {
namespace {

using Fail = std::unexpected<EditError>;

struct Located {
  const Value* parent = nullptr;  // the table or array holding the item
  const Entry* entry = nullptr;   // when the last step is a key
  const Value* value = nullptr;
};

std::expected<Located, EditError> locate(const Document& doc, const Path& path) {
  if (path.empty()) return Fail(EditError{"empty path"});
  Located at;
  const Value* v = &doc.root;
  for (const PathStep& step : path) {
    at.parent = v;
    if (const auto* key = std::get_if<std::string>(&step)) {
      if (v->kind != Kind::Table) return Fail(EditError{fmt::format("`{}` is not in a table", *key)});
      const Entry* e = v->find(*key);
      if (!e) return Fail(EditError{fmt::format("no key `{}`", *key)});
      at.entry = e;
      v = &e->value;
    } else {
      std::size_t i = std::get<std::size_t>(step);
      if (v->kind != Kind::Array || i >= v->items.size()) return Fail(EditError{fmt::format("no element {}", i)});
      at.entry = nullptr;
      v = &v->items[i];
    }
    at.value = v;
  }
  return at;
}

std::expected<std::string, EditError> checked(std::string text, Version version) {
  auto doc = parse(text, version);
  if (!doc) return Fail(EditError{"the edit would not parse: " + doc.error().message});
  return text;
}

std::string splice(std::string_view text, std::vector<std::pair<Span, std::string>> edits) {
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
  std::string out;
  std::size_t at = 0;
  for (auto& [span, replacement] : edits) {
    if (span.start < at) {  // overlapping removals join
      at = std::max(at, span.end);
      continue;
    }
    out.append(text.substr(at, span.start - at));
    out += replacement;
    at = span.end;
  }
  out.append(text.substr(at));
  return out;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// A key/value line widened to its whole line: indentation, trailing blanks and comment,
// and the line break.
Span whole_line(std::string_view s, Span stmt) {
  std::size_t start = stmt.start;
  while (start > 0 && blank(s[start - 1])) --start;
  if (start > 0 && s[start - 1] != '\n') start = stmt.start;
  std::size_t end = stmt.end;
  while (end < s.size() && blank(s[end])) ++end;
  if (end < s.size() && s[end] == '#')
    while (end < s.size() && s[end] != '\n') ++end;
  if (end < s.size() && s[end] == '\r') ++end;
  if (end < s.size() && s[end] == '\n') ++end;
  return {start, end};
}

// A member of an inline table widened to one of its separating commas.
Span inline_member(std::string_view s, Span stmt) {
  std::size_t end = stmt.end;
  while (end < s.size() && blank(s[end])) ++end;
  if (end < s.size() && s[end] == ',') {
    ++end;
    while (end < s.size() && blank(s[end])) ++end;
    return {stmt.start, end};
  }
  std::size_t start = stmt.start;
  while (start > 0 && blank(s[start - 1])) --start;
  if (start > 0 && s[start - 1] == ',') return {start - 1, stmt.end};
  return stmt;
}

// The text removed with a statement: a member of an inline table (after "{" or ",") with
// one separating comma, a line statement with its whole line.
Span statement_removal(std::string_view s, Span stmt) {
  std::size_t before = stmt.start;
  while (before > 0 && blank(s[before - 1])) --before;
  bool in_inline = before > 0 && (s[before - 1] == '{' || s[before - 1] == ',');
  return in_inline ? inline_member(s, stmt) : whole_line(s, stmt);
}

// Every stretch of text that defines `v` (below an entry), for removal.
void defining_spans(const Document& doc, const Value& v, std::vector<Span>& out) {
  if (v.section >= 0) out.push_back(doc.sections[std::size_t(v.section)].whole);
  if (v.origin == Origin::Literal) return;
  if (v.kind == Kind::Table) {
    for (const Entry& e : v.entries) {
      if (e.statement) out.push_back(statement_removal(doc.source, *e.statement));
      defining_spans(doc, e.value, out);
    }
  } else if (v.kind == Kind::Array) {
    for (const Value& item : v.items) defining_spans(doc, item, out);
  }
}

}  // namespace

std::string key_text(std::string_view key) {
  bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  return bare ? std::string(key) : string_text(key);
}

std::string string_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7F) out += fmt::format("\\u{:04X}", u);
        else out += c;
    }
  }
  return out + "\"";
}

std::expected<std::string, EditError> replace_value(const Document& doc, const Path& path, std::string_view value_text) {
  auto at = locate(doc, path);
  if (!at) return Fail(at.error());
  if (at->value->origin != Origin::Literal) return Fail(EditError{"the value is defined by table headers, not written in place"});
  return checked(splice(doc.source, {{at->value->span, std::string(value_text)}}), doc.version);
}

std::expected<std::string, EditError> rename_key(const Document& doc, const Path& path, std::string_view new_key) {
  auto at = locate(doc, path);
  if (!at) return Fail(at.error());
  if (!at->entry) return Fail(EditError{"the path ends at an array element, not a key"});
  std::vector<std::pair<Span, std::string>> edits;
  for (Span s : at->entry->key_spans) edits.push_back({s, key_text(new_key)});
  return checked(splice(doc.source, std::move(edits)), doc.version);
}

std::expected<std::string, EditError> remove_key(const Document& doc, const Path& path) {
  auto at = locate(doc, path);
  if (!at) return Fail(at.error());
  if (!at->entry) return Fail(EditError{"the path ends at an array element, not a key"});
  std::vector<Span> spans;
  if (const auto& stmt = at->entry->statement) spans.push_back(statement_removal(doc.source, *stmt));
  defining_spans(doc, at->entry->value, spans);
  std::vector<std::pair<Span, std::string>> edits;
  for (Span s : spans) edits.push_back({s, std::string()});
  return checked(splice(doc.source, std::move(edits)), doc.version);
}

}  // namespace toml
