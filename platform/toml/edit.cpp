/*
 * Edits TOML source text in place without reformatting it. Each operation finds its target through
 * the parsed Document's tree and turns it into byte spans of `doc.source` with replacement text.
 * `splice` then builds a new string, and `checked` re-parses it with the document's version,
 * refusing any edit that no longer parses. Removals widen statements to their whole line or to an
 * inline table's comma, and insertions pick their place by how the table was defined. A `Layout`
 * of statement and header ends, built per call, tells which offsets lie inside multi-line values
 * and where code ends on a line, which the comment helpers rely on.
 */
#include "platform/toml/edit.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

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

// Walks the path from the root one step at a time: a key step needs a table holding that key, and
// an index step needs an array with that index in range. `parent` is set before each descent, so
// it ends as the container of the last step. `entry` is cleared on an index step, so callers can
// tell a key from an array element.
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

// Every public edit ends here: the text is returned only if it parses again under the document's
// version. Otherwise the parser's message is wrapped in an EditError.
std::expected<std::string, EditError> checked(std::string text, Version version) {
  auto doc = parse(text, version);
  if (!doc) return Fail(EditError{"the edit would not parse: " + doc.error().message});
  return text;
}

// Applies replacements in order of start offset. The stable sort keeps edits with the same start,
// such as several insertions at one point, in the order they were given.
std::string splice(std::string_view text, std::vector<std::pair<Span, std::string>> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
  std::string out;
  std::size_t at = 0;
  for (auto& [span, replacement] : edits) {
    // An edit that starts inside text already replaced is not written; its end only extends the
    // skipped range. So nested or overlapping removals merge: [10,20) and [15,30) remove [10,30).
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
  // Leading blanks are taken only if they reach the start of a line; otherwise other code shares
  // the line and the start stays at the statement.
  if (start > 0 && s[start - 1] != '\n') start = stmt.start;
  std::size_t end = stmt.end;
  while (end < s.size() && blank(s[end])) ++end;
  // A trailing comment goes with the line, followed by an optional CR and LF.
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
  // Prefers the comma after the member, with the blanks behind it. For the last member the comma
  // before it is taken instead: in `{ a = 1, b = 2 }`, removing b takes `, b = 2`, while removing
  // a takes `a = 1, `.
  if (end < s.size() && s[end] == ',') {
    ++end;
    while (end < s.size() && blank(s[end])) ++end;
    return {stmt.start, end};
  }
  std::size_t start = stmt.start;
  while (start > 0 && blank(s[start - 1])) --start;
  if (start > 0 && s[start - 1] == ',') return {start - 1, stmt.end};
  // A sole member is removed with no comma.
  return stmt;
}

// The text removed with a statement: a member of an inline table (after "{" or ",") with
// one separating comma, a line statement with its whole line.
Span statement_removal(std::string_view s, Span stmt) {
  std::size_t before = stmt.start;
  while (before > 0 && blank(s[before - 1])) --before;
  // A statement preceded, past any blanks, by `{` or `,` is an inline-table member; anything else
  // is a line statement.
  bool in_inline = before > 0 && (s[before - 1] == '{' || s[before - 1] == ',');
  return in_inline ? inline_member(s, stmt) : whole_line(s, stmt);
}

// Every stretch of text that defines `v` (below an entry), for removal.
void defining_spans(const Document& doc, const Value& v, std::vector<Span>& out) {
  // A value opened by a section header takes its whole section with it. A literal value already
  // lies inside its statement's span, so nothing below it is added. Tables and arrays built by
  // headers or dotted keys add the statement and section of each descendant.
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

// Keys made only of ASCII letters, digits, `_` and `-` stay bare; any other key, the empty one
// included, becomes a quoted basic string.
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
  return replace_values(doc, {{path, std::string(value_text)}});
}

std::expected<std::string, EditError> replace_values(const Document& doc, const std::vector<std::pair<Path, std::string>>& edits) {
  std::vector<std::pair<Span, std::string>> spans;
  spans.reserve(edits.size());
  for (const auto& [path, text] : edits) {
    auto at = locate(doc, path);
    if (!at) return Fail(at.error());
    // Only a value written in the text has a span to replace; a table built from headers has no
    // single place for new text.
    if (at->value->origin != Origin::Literal) return Fail(EditError{"the value is defined by table headers, not written in place"});
    spans.push_back({at->value->span, text});
  }
  return checked(splice(doc.source, std::move(spans)), doc.version);
}

std::expected<std::string, EditError> rename_key(const Document& doc, const Path& path, std::string_view new_key) {
  auto at = locate(doc, path);
  if (!at) return Fail(at.error());
  if (!at->entry) return Fail(EditError{"the path ends at an array element, not a key"});
  std::vector<std::pair<Span, std::string>> edits;
  // Every recorded span of the key is rewritten, so all places that spell it change together.
  for (Span s : at->entry->key_spans) edits.push_back({s, key_text(new_key)});
  return checked(splice(doc.source, std::move(edits)), doc.version);
}

std::expected<std::vector<Span>, EditError> removal_spans(const Document& doc, const Path& path) {
  auto at = locate(doc, path);
  if (!at) return Fail(at.error());
  if (!at->entry) return Fail(EditError{"the path ends at an array element, not a key"});
  std::vector<Span> spans;
  // The entry's own statement, if any, and then everything that defines its value. Overlaps
  // between these spans are merged later by `splice`.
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
  // End offsets of every statement and every section header, sorted, used to find the last code on
  // a line.
  std::vector<std::size_t> code_ends;
  std::vector<Span> statements;
  // The statements' starts in order, and the furthest end among the statements up to each.
  std::vector<std::size_t> starts;
  // A running maximum, so one binary search on `starts` tells whether any earlier statement still
  // covers an offset, even when statements nest.
  std::vector<std::size_t> furthest_end;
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

// Rebuilt from the whole tree on each call. Statements are sorted by start so that
// `inside_statement` can binary-search them.
Layout layout_of(const Document& doc) {
  Layout out;
  walk_layout(doc.root, out);
  for (const Section& sec : doc.sections) out.code_ends.push_back(sec.header.end);
  std::sort(out.code_ends.begin(), out.code_ends.end());
  std::vector<Span> by_start = out.statements;
  std::sort(by_start.begin(), by_start.end(), [](Span a, Span b) { return a.start < b.start; });
  for (Span st : by_start) {
    out.starts.push_back(st.start);
    out.furthest_end.push_back(out.furthest_end.empty() ? st.end : std::max(out.furthest_end.back(), st.end));
  }
  return out;
}

// Whether the offset lies strictly inside a statement (a line of a multi-line value).
bool inside_statement(const Layout& l, std::size_t at) {
  auto it = std::lower_bound(l.starts.begin(), l.starts.end(), at);  // the statements that start before `at`
  if (it == l.starts.begin()) return false;
  // "Strictly" means an offset equal to a start does not count. For statements [0,5) and [10,40),
  // offset 20 gives true, while offset 10 gives false because `lower_bound` stops at the statement
  // starting there.
  return l.furthest_end[std::size_t(it - l.starts.begin()) - 1] > at;
}

// The last code end in [from, to), if any.
std::optional<std::size_t> last_code_end(const Layout& l, std::size_t from, std::size_t to) {
  // Takes the last end below `to`, then rejects it if it lies before `from`. For ends {5, 12, 30}
  // and the range [10, 20), the result is 12.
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
  // When the text ends without a line break, the break goes before the new line instead of after
  // it.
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
  // Compares by end offset and searches nested tables, but not arrays.
  if (v.kind != Kind::Table) return;
  for (const Entry& e : v.entries) {
    if (e.statement && (!best || e.statement->end > best->end)) best = *e.statement;
    latest_statement(e.value, best);
  }
}

std::vector<const Entry*> in_file_order(const Value& table) {
  std::vector<const Entry*> out;
  for (const Entry& e : table.entries) out.push_back(&e);
  // Sorted by where each key span starts, so rebuilt inline tables keep source order.
  std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->key_span().start < b->key_span().start; });
  return out;
}

}  // namespace

namespace {

// Extends a span that starts at a line start upward over the comment-only lines directly above it.
// It stops at the first line that is blank or holds code. It also stops at a line inside a
// multi-line value, where a `#` belongs to the value.
Span comments_above(const Document& doc, const Layout& l, Span span) {
  const std::string_view s = doc.source;
  if (span.start > 0 && s[span.start - 1] != '\n') return span;
  std::size_t start = span.start;
  while (start > 0) {
    // Walks back to the start of the line above.
    std::size_t line = start - 1;  // the line break that ends the line above
    while (line > 0 && s[line - 1] != '\n') --line;
    if (inside_statement(l, line)) return {start, span.end};  // inside a multi-line value
    std::size_t i = line;
    while (i < start && blank(s[i])) ++i;
    if (i >= start || s[i] != '#') break;
    start = line;
  }
  return {start, span.end};
}

// Drops trailing comment-only lines from a span, so comments written above the next item stay in
// place. A span that ends mid-line, and not at the end of the text, is returned unchanged.
Span without_comments_at_end(const Document& doc, const Layout& l, Span span) {
  const std::string_view s = doc.source;
  if (span.end > 0 && span.end < s.size() && s[span.end - 1] != '\n') return span;
  std::size_t end = span.end;
  while (end > span.start) {
    std::size_t line = end - 1;  // the line break (or last byte) of the line above `end`
    while (line > span.start && s[line - 1] != '\n') --line;
    if (inside_statement(l, line)) return {span.start, end};
    std::size_t i = line;
    while (i < end && blank(s[i])) ++i;
    if (i >= end || s[i] != '#') break;
    end = line;
  }
  return {span.start, end};
}

}  // namespace

Span with_comments_above(const Document& doc, Span span) { return comments_above(doc, layout_of(doc), span); }

Span without_comments_below(const Document& doc, Span span) { return without_comments_at_end(doc, layout_of(doc), span); }

std::vector<Span> with_own_comments(const Document& doc, std::vector<Span> spans) {
  const Layout l = layout_of(doc);
  // Each span first grows over its leading comments and then loses its trailing ones. Both steps
  // use one `Layout` built once.
  for (Span& span : spans) span = without_comments_at_end(doc, l, comments_above(doc, l, span));
  return spans;
}

std::expected<std::string, EditError> insert_entry(const Document& doc, const Path& table_path, std::string_view key,
                                                   std::string_view value) {
  return insert_entries(doc, table_path, {{std::string(key), std::string(value)}});
}

namespace {

// The splice that adds entries to one table; `appended` for a new section at the document's end.
struct EntriesEdit {
  Span span;
  std::string text;
  bool appended = false;
};

// Builds the single insertion that adds all the given entries to one table, choosing the place by
// how the table was defined. A key the table already holds fails the whole request.
std::expected<EntriesEdit, EditError> entries_edit(const Document& doc, const Layout& l, const Path& table_path,
                                                   const std::vector<std::pair<std::string, std::string>>& entries) {
  auto at = locate(doc, table_path);
  if (!at) return Fail(at.error());
  const Value& t = *at->value;
  if (t.kind != Kind::Table) return Fail(EditError{"the path does not name a table"});
  std::vector<std::string> members;
  members.reserve(entries.size());
  for (const auto& [key, value] : entries) {
    if (t.find(key)) return Fail(EditError{fmt::format("the table already holds `{}`", key)});
    members.push_back(key_text(key) + " = " + value);
  }
  // `before` goes ahead of the first member, `separator` between members, and `prefix` before each
  // one.
  auto joined = [&](std::string_view before, std::string_view separator, std::string_view prefix = {}) {
    std::string out;
    for (const std::string& m : members) {
      out += out.empty() ? before : separator;
      out += prefix;
      out += m;
    }
    return out;
  };
  const std::string_view s = doc.source;
  // Lines of their own right after the line holding `pos`.
  auto lines_after = [&](std::size_t pos, const std::string& lines) {
    const std::size_t after = past_line(s, pos);
    // Same rule as `insert_line_after`: with no final line break, the break is put in front.
    const bool unterminated = after == s.size() && (s.empty() || s.back() != '\n');
    return EntriesEdit{Span{after, after}, unterminated ? "\n" + lines : lines + "\n"};
  };
  switch (t.origin) {
    case Origin::Literal: {  // an inline table
      std::optional<Span> last;
      latest_statement(t, last);
      // An inline table with no members is replaced whole, giving `{ k = v }`. Otherwise the
      // members go after its latest statement, each with a leading comma.
      if (!last) return EntriesEdit{t.span, joined("{ ", ", ") + " }"};
      return EntriesEdit{Span{last->end, last->end}, joined(", ", ", ")};
    }
    case Origin::Header: {
      const Section& sec = doc.sections[std::size_t(t.section)];
      // Inserts after the last code end inside the section, which may be the header itself.
      // Comment lines below that code stay below the new lines.
      const std::size_t end = last_code_end(l, sec.whole.start, sec.whole.end).value_or(sec.header.end);
      return lines_after(end, joined("", "\n"));
    }
    case Origin::Dotted: {
      std::optional<Span> last;
      latest_statement(t, last);
      if (!last) return Fail(EditError{"a dotted table without statements"});
      // Finds this table's key inside its latest statement. It reuses that line's indentation and
      // the key text before the key as a prefix, so after `  a.x = 1` in table a, key y is written
      // as `  a.y = ...`.
      for (const Entry& e : t.entries)
        for (Span k : e.key_spans)
          if (k.start >= last->start && k.end <= last->end) {
            std::size_t line = last->start;
            while (line > 0 && blank(s[line - 1])) --line;
            std::string prefix(s.substr(line, last->start - line));
            prefix += s.substr(last->start, k.start - last->start);
            return lines_after(last->end, joined("", "\n", prefix));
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
      // A table that exists only through deeper headers or keys gets a new header section at the
      // document's end. A path through an array has no header form, so it is refused.
      return EntriesEdit{Span{s.size(), s.size()}, header_text(keys) + "\n" + joined("", "\n") + "\n", true};
    }
    // An array-of-tables element falls through to the failure below.
    case Origin::ArrayOfTables: break;
  }
  return Fail(EditError{"the table cannot take an entry in place"});
}

}  // namespace

std::expected<std::string, EditError> insert_entries(const Document& doc, const Path& table_path,
                                                     const std::vector<std::pair<std::string, std::string>>& entries) {
  return insert_entries_into(doc, {{table_path, entries}});
}

std::expected<std::string, EditError> insert_entries_into(const Document& doc, const std::vector<TableEntries>& tables) {
  // One `Layout` serves every table, since all offsets refer to the unedited source.
  const Layout l = layout_of(doc);
  std::vector<EntriesEdit> edits;
  for (const auto& [path, entries] : tables) {
    if (entries.empty()) continue;
    auto edit = entries_edit(doc, l, path, entries);
    if (!edit) return Fail(edit.error());
    edits.push_back(std::move(*edit));
  }
  // New sections follow every other edit at the document's end, each after a blank line.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const EntriesEdit& a, const EntriesEdit& b) { return a.span.start < b.span.start || (a.span.start == b.span.start && !a.appended && b.appended); });
  const std::string_view s = doc.source;
  std::vector<std::pair<Span, std::string>> spliced;
  bool appended = false;
  for (EntriesEdit& e : edits) {
    if (e.appended) {
      // All appended sections share the end offset and come after any other insertion there. The
      // first is separated by a blank line, with a line break added first when the source lacks
      // one. Later ones need only one more break, since each section text already ends with one.
      const std::string_view gap = appended ? "\n" : s.empty() ? "" : s.back() != '\n' ? "\n\n" : "\n";
      e.text.insert(0, gap);
      appended = true;
    }
    spliced.push_back({e.span, std::move(e.text)});
  }
  return checked(splice(s, std::move(spliced)), doc.version);
}

std::expected<std::string, EditError> append_section(const Document& doc, const std::vector<std::string>& table_path,
                                                     std::string_view body) {
  std::string out = doc.source;
  // A non-empty source gets a blank line before the header; an empty source starts with the
  // header. The body is used as given.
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
  // Just after the line holding the last statement or header end, so a trailing comment on that
  // line stays above the new text. With no code at all, the position is the end of the text.
  std::size_t pos = l.code_ends.empty() ? s.size() : past_line(s, l.code_ends.back());
  std::string out(s.substr(0, pos));
  // Text is put after a blank line and returned without passing through `checked`.
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += '\n';
  out += text;
  out.append(s.substr(pos));
  return out;
}

// Collects the comment text found within the spans: whole comment lines, and comments that trail
// code on a line. Lines inside multi-line values are skipped. Spans are visited in order of start,
// and `done` keeps overlapping spans from reporting a line twice.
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
      if (!inside_statement(l, line)) {  // not a line inside a multi-line value
        // The cut is limited to the span, and the line's CR and LF are stripped.
        std::string_view text = s.substr(line, end - line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        std::size_t i = 0;
        while (i < text.size() && blank(text[i])) ++i;
        if (i < text.size() && text[i] == '#') {
          out.append(text);
          out += '\n';
        } else if (auto code = last_code_end(l, line, line + text.size() + 1)) {
          // The last code end on the line marks where a trailing comment may start, so `a = 1 # n`
          // yields `# n`.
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
    // `done` only grows, so a later span that starts inside an earlier one resumes after the lines
    // already read.
    done = std::max(done, line);
  }
  return out;
}

namespace {

// Rebuilds a value's text. A replacement given for that node wins. A table, however it was
// defined, is written as an inline table in source order. Any other literal value is copied from
// the source, and what remains is written as an inline array of its rebuilt items.
std::string value_text_of(const Document& doc, const Value& v, const ReplacedTexts& replaced) {
  if (auto it = replaced.find(&v); it != replaced.end()) return it->second;
  if (v.kind == Kind::Table) {
    std::string out = "{";
    bool first = true;
    for (const Entry* e : in_file_order(v)) {
      out += first ? " " : ", ";
      first = false;
      out += key_text(e->key) + " = " + value_text_of(doc, e->value, replaced);
    }
    // An empty table gives `{}`; otherwise the result looks like `{ a = 1, b = 2 }`.
    return out + (first ? "}" : " }");
  }
  if (v.origin == Origin::Literal) return std::string(std::string_view(doc.source).substr(v.span.start, v.span.size()));
  std::string out = "[";
  for (std::size_t i = 0; i < v.items.size(); ++i) {
    if (i) out += ", ";
    out += value_text_of(doc, v.items[i], replaced);
  }
  return out + "]";
}

}  // namespace

std::string value_text(const Document& doc, const Value& v, const ReplacedTexts& replaced) { return value_text_of(doc, v, replaced); }

}  // namespace toml
