#include "platform/toml/edit.hpp"

#include <algorithm>
#include <optional>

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

std::expected<std::vector<Span>, EditError> removal_spans(const Document& doc, const Path& path) {
  auto at = locate(doc, path);
  if (!at) return Fail(at.error());
  if (!at->entry) return Fail(EditError{"the path ends at an array element, not a key"});
  std::vector<Span> spans;
  if (const auto& stmt = at->entry->statement) spans.push_back(statement_removal(doc.source, *stmt));
  defining_spans(doc, at->entry->value, spans);
  return spans;
}

std::expected<std::string, EditError> remove_spans(const Document& doc, std::vector<Span> spans) {
  std::vector<std::pair<Span, std::string>> edits;
  for (Span s : spans) edits.push_back({s, std::string()});
  return checked(splice(doc.source, std::move(edits)), doc.version);
}

std::expected<std::string, EditError> remove_key(const Document& doc, const Path& path) {
  auto spans = removal_spans(doc, path);
  if (!spans) return Fail(spans.error());
  return remove_spans(doc, std::move(*spans));
}

namespace {

// Where statements and headers end, and the statements' spans, in the whole document.
struct Layout {
  std::vector<std::size_t> code_ends;
  std::vector<Span> statements;
};

void walk_layout(const Value& v, Layout& out) {
  if (v.kind == Kind::Table) {
    for (const Entry& e : v.entries) {
      if (e.statement) {
        out.code_ends.push_back(e.statement->end);
        out.statements.push_back(*e.statement);
      }
      walk_layout(e.value, out);
    }
  } else if (v.kind == Kind::Array) {
    for (const Value& item : v.items) walk_layout(item, out);
  }
}

Layout layout_of(const Document& doc) {
  Layout out;
  walk_layout(doc.root, out);
  for (const Section& sec : doc.sections) out.code_ends.push_back(sec.header.end);
  std::sort(out.code_ends.begin(), out.code_ends.end());
  return out;
}

// The last code end in [from, to), if any.
std::optional<std::size_t> last_code_end(const Layout& l, std::size_t from, std::size_t to) {
  auto it = std::lower_bound(l.code_ends.begin(), l.code_ends.end(), to);
  if (it == l.code_ends.begin()) return std::nullopt;
  --it;
  if (*it < from) return std::nullopt;
  return *it;
}

// Just past the line break that ends the line holding `at` (the end of the text when none).
std::size_t past_line(std::string_view s, std::size_t at) {
  std::size_t nl = s.find('\n', at);
  return nl == std::string_view::npos ? s.size() : nl + 1;
}

// Inserts `line` (without its line break) as a line of its own right after the line holding `at`.
std::string insert_line_after(std::string_view s, std::size_t at, std::string_view line) {
  const std::size_t pos = past_line(s, at);
  std::string out(s.substr(0, pos));
  if (pos == s.size() && (s.empty() || s.back() != '\n')) {
    out += '\n';
    out += line;
  } else {
    out += line;
    out += '\n';
  }
  out.append(s.substr(pos));
  return out;
}

std::string header_text(const std::vector<std::string>& path) {
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out += '.';
    out += key_text(path[i]);
  }
  return out + "]";
}

// The latest statement in a table's subtree.
void latest_statement(const Value& v, std::optional<Span>& best) {
  if (v.kind != Kind::Table) return;
  for (const Entry& e : v.entries) {
    if (e.statement && (!best || e.statement->end > best->end)) best = *e.statement;
    latest_statement(e.value, best);
  }
}

std::vector<const Entry*> in_file_order(const Value& table) {
  std::vector<const Entry*> out;
  for (const Entry& e : table.entries) out.push_back(&e);
  std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->key_span().start < b->key_span().start; });
  return out;
}

}  // namespace

Span with_comments_above(const Document& doc, Span span) {
  const std::string_view s = doc.source;
  if (span.start > 0 && s[span.start - 1] != '\n') return span;
  const Layout l = layout_of(doc);
  std::size_t start = span.start;
  while (start > 0) {
    std::size_t line = start - 1;  // the line break that ends the line above
    while (line > 0 && s[line - 1] != '\n') --line;
    for (Span st : l.statements)
      if (line > st.start && line < st.end) return {start, span.end};  // inside a multi-line value
    std::size_t i = line;
    while (i < start && blank(s[i])) ++i;
    if (i >= start || s[i] != '#') break;
    start = line;
  }
  return {start, span.end};
}

Span without_comments_below(const Document& doc, Span span) {
  const std::string_view s = doc.source;
  if (span.end > 0 && span.end < s.size() && s[span.end - 1] != '\n') return span;
  const Layout l = layout_of(doc);
  std::size_t end = span.end;
  while (end > span.start) {
    std::size_t line = end - 1;  // the line break (or last byte) of the line above `end`
    while (line > span.start && s[line - 1] != '\n') --line;
    for (Span st : l.statements)
      if (line > st.start && line < st.end) return {span.start, end};
    std::size_t i = line;
    while (i < end && blank(s[i])) ++i;
    if (i >= end || s[i] != '#') break;
    end = line;
  }
  return {span.start, end};
}

std::expected<std::string, EditError> insert_entry(const Document& doc, const Path& table_path, std::string_view key,
                                                   std::string_view value) {
  auto at = locate(doc, table_path);
  if (!at) return Fail(at.error());
  const Value& t = *at->value;
  if (t.kind != Kind::Table) return Fail(EditError{"the path does not name a table"});
  if (t.find(key)) return Fail(EditError{fmt::format("the table already holds `{}`", key)});
  const std::string_view s = doc.source;
  const std::string member = key_text(key) + " = " + std::string(value);
  switch (t.origin) {
    case Origin::Literal: {  // an inline table
      std::optional<Span> last;
      latest_statement(t, last);
      if (!last) return checked(splice(s, {{t.span, "{ " + member + " }"}}), doc.version);
      return checked(splice(s, {{Span{last->end, last->end}, ", " + member}}), doc.version);
    }
    case Origin::Header: {
      const Section& sec = doc.sections[std::size_t(t.section)];
      const Layout l = layout_of(doc);
      const std::size_t end = last_code_end(l, sec.whole.start, sec.whole.end).value_or(sec.header.end);
      return checked(insert_line_after(s, end, member), doc.version);
    }
    case Origin::Dotted: {
      std::optional<Span> last;
      latest_statement(t, last);
      if (!last) return Fail(EditError{"a dotted table without statements"});
      for (const Entry& e : t.entries)
        for (Span k : e.key_spans)
          if (k.start >= last->start && k.end <= last->end) {
            std::size_t line = last->start;
            while (line > 0 && blank(s[line - 1])) --line;
            std::string text(s.substr(line, last->start - line));
            text += s.substr(last->start, k.start - last->start);
            text += member;
            return checked(insert_line_after(s, last->end, text), doc.version);
          }
      return Fail(EditError{"a dotted table without its key in its statement"});
    }
    case Origin::Implicit: {
      std::vector<std::string> keys;
      for (const PathStep& step : table_path) {
        const auto* k = std::get_if<std::string>(&step);
        if (!k) return Fail(EditError{"a table inside an array cannot be given a header"});
        keys.push_back(*k);
      }
      return append_section(doc, keys, member + "\n");
    }
    case Origin::ArrayOfTables: break;
  }
  return Fail(EditError{"the table cannot take an entry in place"});
}

std::expected<std::string, EditError> append_section(const Document& doc, const std::vector<std::string>& table_path,
                                                     std::string_view body) {
  std::string out = doc.source;
  if (!out.empty()) {
    if (out.back() != '\n') out += '\n';
    out += '\n';
  }
  out += header_text(table_path);
  out += '\n';
  out += body;
  return checked(std::move(out), doc.version);
}

std::string insert_after_last_element(const Document& doc, std::string_view text) {
  const std::string_view s = doc.source;
  const Layout l = layout_of(doc);
  std::size_t pos = l.code_ends.empty() ? s.size() : past_line(s, l.code_ends.back());
  std::string out(s.substr(0, pos));
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += '\n';
  out += text;
  out.append(s.substr(pos));
  return out;
}

std::string comments_in(const Document& doc, const std::vector<Span>& spans) {
  const std::string_view s = doc.source;
  const Layout l = layout_of(doc);
  std::vector<Span> sorted = spans;
  std::sort(sorted.begin(), sorted.end(), [](Span a, Span b) { return a.start < b.start; });
  std::string out;
  std::size_t done = 0;  // lines before this offset were looked at already
  for (Span span : sorted) {
    std::size_t line = std::max(span.start, done);
    while (line < span.end) {
      const std::size_t next = past_line(s, line);
      const std::size_t end = std::min(next, span.end);
      bool inside = false;  // a line inside a multi-line value
      for (Span st : l.statements)
        if (line > st.start && line < st.end) inside = true;
      if (!inside) {
        std::string_view text = s.substr(line, end - line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        std::size_t i = 0;
        while (i < text.size() && blank(text[i])) ++i;
        if (i < text.size() && text[i] == '#') {
          out.append(text);
          out += '\n';
        } else if (auto code = last_code_end(l, line, line + text.size() + 1)) {
          std::size_t c = *code;
          while (c < line + text.size() && blank(s[c])) ++c;
          if (c < line + text.size() && s[c] == '#') {
            out.append(s.substr(c, line + text.size() - c));
            out += '\n';
          }
        }
      }
      line = next;
    }
    done = std::max(done, line);
  }
  return out;
}

std::string value_text(const Document& doc, const Value& v, const std::vector<std::pair<const Value*, std::string>>& replaced) {
  for (const auto& [value, text] : replaced)
    if (value == &v) return text;
  if (v.kind == Kind::Table) {
    std::string out = "{";
    bool first = true;
    for (const Entry* e : in_file_order(v)) {
      out += first ? " " : ", ";
      first = false;
      out += key_text(e->key) + " = " + value_text(doc, e->value, replaced);
    }
    return out + (first ? "}" : " }");
  }
  if (v.origin == Origin::Literal) return std::string(std::string_view(doc.source).substr(v.span.start, v.span.size()));
  std::string out = "[";
  for (std::size_t i = 0; i < v.items.size(); ++i) {
    if (i) out += ", ";
    out += value_text(doc, v.items[i], replaced);
  }
  return out + "]";
}

}  // namespace toml
