/*
 * Parses TOML text into a Document of positioned values. Parser moves a cursor p_, taken from
 * Scanner, through the source one line at a time, handing off to comment, header or key_value and
 * then requiring the end of the line. A header points current_ at the table that the following
 * key/value lines fill, and it records a Section. Tables keep file order while parsing, with a
 * hash index once they grow large; finish then sorts every table by key, and each section's whole
 * span is closed at the start of the next section.
 */
#include "platform/toml/parse.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "platform/toml/datetime.hpp"
#include "platform/toml/number.hpp"
#include "platform/toml/scanner.hpp"

namespace toml {
namespace {

class Parser : public Scanner {
 public:
  explicit Parser(Document& doc) : Scanner(doc.source, doc.version), doc_(doc) {}

  bool run() {
    // UTF-8 is checked before any parsing; the error span covers the bad bytes, or one byte when
    // no length is known.
    if (auto bad = text::check_utf8(s_)) return fail(bad->text(), {bad->valid_up_to, bad->valid_up_to + bad->error_len.value_or(1)});
    doc_.root = Value{};
    doc_.root.kind = Kind::Table;
    doc_.root.origin = Origin::Header;
    // Key/value lines before the first header fill the root at depth 0.
    current_ = &doc_.root;
    current_depth_ = 0;
    while (true) {
      skip_ws();
      if (eof()) break;
      if (at_newline()) {
        skip_newline();
        continue;
      }
      char c = s_[p_];
      if (c == '#') {
        if (!comment()) return false;
      } else if (c == '[') {
        if (!header()) return false;
      } else {
        if (!key_value(*current_, current_depth_, /*inline_table=*/false)) return false;
      }
      skip_ws();
      // Handles a comment that follows a statement or header on the same line.
      if (!eof() && s_[p_] == '#' && !comment()) return false;
      if (eof()) break;
      // Each statement or header must end its line: in "a = 1 b = 2" the error points at "b".
      if (!at_newline()) return fail("expected newline, `#`", {p_, p_ + 1});
      skip_newline();
    }
    // Sorting waits until the end because find, insert and the index all rely on entry positions
    // in file order.
    finish(doc_.root);
    for (std::size_t i = 0; i < doc_.sections.size(); ++i)
      doc_.sections[i].whole.end = i + 1 < doc_.sections.size() ? doc_.sections[i + 1].whole.start : s_.size();
    return true;
  }


 private:
  Document& doc_;
  Value* current_ = nullptr;
  int current_depth_ = 0;

  // ---- values ----
  bool value(Value& out, int depth) {
    // depth counts the levels of arrays, inline tables and dotted key parts, and is capped at
    // kMaxDepth.
    if (depth > kMaxDepth) return fail(fmt::format("nesting deeper than {} levels", kMaxDepth), {p_, p_ + 1});
    std::size_t start = p_;
    out.origin = Origin::Literal;
    if (eof()) return fail("expected a value", {p_, p_});
    char c = s_[p_];
    if (c == '"' || c == '\'') {
      out.kind = Kind::String;
      bool ok = s_.substr(p_, 3) == std::string(3, c) ? multiline_string(out.text, c)
                : c == '"'                           ? basic_string(out.text)
                                                     : literal_string(out.text);
      if (!ok) return false;
    } else if (c == '[') {
      out.kind = Kind::Array;
      ++p_;
      while (true) {
        // Arrays may span lines and hold comments in either version, and ']' is checked at the top
        // of the loop, so a trailing comma is accepted.
        if (!skip_ws_comments_newlines()) return false;
        if (eof()) return fail("unterminated array", {start, p_});
        if (s_[p_] == ']') {
          ++p_;
          break;
        }
        Value item;
        if (!value(item, depth + 1)) return false;
        out.items.push_back(std::move(item));
        if (!skip_ws_comments_newlines()) return false;
        if (eof()) return fail("unterminated array", {start, p_});
        if (s_[p_] == ',') {
          ++p_;
          continue;
        }
        if (s_[p_] == ']') {
          ++p_;
          break;
        }
        return fail("expected `,` or `]`", {p_, p_ + 1});
      }
    } else if (c == '{') {
      out.kind = Kind::Table;
      ++p_;
      // TOML 1.1 lets an inline table span lines, hold comments and end in a comma.
      const bool multiline = version_ == Version::v1_1;
      auto blanks = [&] {
        if (multiline) return skip_ws_comments_newlines();
        skip_ws();
        return true;
      };
      if (!blanks()) return false;
      if (!eof() && s_[p_] == '}') {
        ++p_;
      } else {
        while (true) {
          if (!blanks()) return false;
          if (!key_value(out, depth + 1, /*inline_table=*/true)) return false;
          if (!blanks()) return false;
          if (eof()) return fail("unterminated inline table", {start, p_});
          if (s_[p_] == ',') {
            ++p_;
            if (multiline) {
              if (!blanks()) return false;
              // In 1.1 a comma directly before '}' closes the table; in 1.0 the loop goes on and
              // key_value fails on the '}'.
              if (!eof() && s_[p_] == '}') {
                ++p_;
                break;
              }
            }
            continue;
          }
          if (s_[p_] == '}') {
            ++p_;
            break;
          }
          return fail("expected `,` or `}`", {p_, p_ + 1});
        }
      }
    } else if (s_.substr(p_, 4) == "true" && !continues(p_ + 4)) {
      out.kind = Kind::Boolean;
      out.boolean = true;
      p_ += 4;
    } else if (s_.substr(p_, 5) == "false" && !continues(p_ + 5)) {
      out.kind = Kind::Boolean;
      out.boolean = false;
      p_ += 5;
    } else if (looks_like_datetime()) {
      auto r = parse_datetime_prefix(s_.substr(p_), version_);
      if (!r) return fail(r.error().message(), {start, token_end(p_)});
      out.kind = Kind::DateTime;
      out.datetime = r->first;
      p_ += r->second;
      out.text.assign(s_.substr(start, p_ - start));
      if (continues(p_)) return fail("invalid datetime", {start, token_end(p_)});
    } else {
      // token_end also takes '.', '+' and ':', so a token such as "1.5e+3" is read as a whole.
      std::size_t end = token_end(p_);
      std::string_view tok = s_.substr(p_, end - p_);
      if (tok.empty()) return fail("expected a value", {p_, p_ + 1});
      if (is_integer_literal(tok)) {
        out.kind = Kind::Integer;
      } else if (is_float_literal(tok)) {
        out.kind = Kind::Float;
      } else {
        return fail("invalid value", {p_, end});
      }
      // Only the text is stored; conversion is left to the functions in number.hpp.
      out.text.assign(tok);
      p_ = end;
    }
    out.span = {start, p_};
    return true;
  }
  bool continues(std::size_t at) const { return at < s_.size() && (is_bare_key_char(s_[at]) || s_[at] == '.' || s_[at] == '+' || s_[at] == ':'); }
  std::size_t token_end(std::size_t at) const {
    while (at < s_.size() && (is_bare_key_char(s_[at]) || s_[at] == '.' || s_[at] == '+' || s_[at] == ':')) ++at;
    return at;
  }
  bool looks_like_datetime() const {
    auto d = [&](std::size_t i) { return p_ + i < s_.size() && is_digit(s_[p_ + i]); };
    if (d(0) && d(1) && d(2) && d(3) && p_ + 4 < s_.size() && s_[p_ + 4] == '-') return true;
    if (d(0) && d(1) && p_ + 2 < s_.size() && s_[p_ + 2] == ':') return true;
    return false;
  }

  // ---- tables ----
  static Value make_table(Origin origin, Span span) {
    Value v;
    v.kind = Kind::Table;
    v.origin = origin;
    v.span = span;
    return v;
  }
  // While parsing, a table's entries stay in file order; large tables get an index.
  static constexpr std::size_t kIndexFrom = 8;
  static Entry* find(Value& table, const std::string& key) {
    if (table.parse_index) {
      auto it = table.parse_index->find(key);
      return it == table.parse_index->end() ? nullptr : &table.entries[it->second];
    }
    for (Entry& e : table.entries)
      if (e.key == key) return &e;
    return nullptr;
  }
  Entry& insert(Value& table, const KeyPart& k, Value v) {
    Entry e;
    e.key = k.text;
    e.key_spans.push_back(k.span);
    e.value = std::move(v);
    table.entries.push_back(std::move(e));
    if (table.parse_index) {
      table.parse_index->emplace(k.text, table.entries.size() - 1);
    } else if (table.entries.size() > kIndexFrom) {
      table.parse_index = std::make_shared<std::unordered_map<std::string, std::size_t>>();
      for (std::size_t i = 0; i < table.entries.size(); ++i) table.parse_index->emplace(table.entries[i].key, i);
    }
    // The returned reference stays valid only until the next insert into the same table.
    return table.entries.back();
  }
  // Puts every table's entries in ascending byte order of the key.
  static void finish(Value& v) {
    // The index is dropped because sorting moves entries away from the positions it holds.
    v.parse_index.reset();
    if (v.kind == Kind::Table) {
      std::sort(v.entries.begin(), v.entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
      for (Entry& e : v.entries) finish(e.value);
    } else if (v.kind == Kind::Array) {
      for (Value& item : v.items) finish(item);
    }
  }

  // key = value, into `table` (the current section's table or an inline table).
  bool key_value(Value& table, int depth, bool inline_table) {
    std::size_t start = p_;
    std::vector<KeyPart> parts;
    if (!key(parts)) return false;
    if (eof() || s_[p_] != '=') return fail("expected `=`", {p_, p_ + 1});
    ++p_;
    skip_ws();
    // Each dotted part adds a level: at depth 0, "a.b.c = 1" puts its value at depth 3.
    if (depth + int(parts.size()) > kMaxDepth)
      return fail(fmt::format("nesting deeper than {} levels", kMaxDepth), parts.back().span);
    Value v;
    // The value is parsed before the key path is walked, so a bad value is reported ahead of a
    // duplicate key.
    if (!value(v, depth + int(parts.size()))) return false;
    Value* t = &table;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      Entry* e = find(*t, parts[i].text);
      if (!e) {
        e = &insert(*t, parts[i], make_table(Origin::Dotted, parts[i].span));
      } else {
        e->key_spans.push_back(parts[i].span);
        // A dotted key may extend a table made by an earlier dotted key or, outside inline tables,
        // one created implicitly by a header path; a table defined by its own [a] header cannot be
        // extended by "a.z = 1" at the root.
        bool extendable = e->value.kind == Kind::Table &&
                          (e->value.origin == Origin::Dotted || (!inline_table && e->value.origin == Origin::Implicit));
        if (!extendable) return fail(fmt::format("duplicate key `{}`", parts[i].text), parts[i].span);
        // Marking the table Dotted stops a later [a] header from defining it, since header accepts
        // only Implicit tables.
        e->value.origin = Origin::Dotted;
      }
      t = &e->value;
    }
    if (find(*t, parts.back().text)) return fail(fmt::format("duplicate key `{}`", parts.back().text), parts.back().span);
    Entry& e = insert(*t, parts.back(), std::move(v));
    // The statement spans from the key's start to the end of the value, without any trailing
    // comment.
    e.statement = Span{start, p_};
    return true;
  }

  bool header() {
    std::size_t start = p_;
    bool array = s_.substr(p_, 2) == "[[";
    p_ += array ? 2 : 1;
    skip_ws();
    std::vector<KeyPart> parts;
    if (!key(parts)) return false;
    if (array ? s_.substr(p_, 2) != "]]" : (eof() || s_[p_] != ']'))
      return fail(array ? "expected `]]`" : "expected `]`", {p_, p_ + 1});
    p_ += array ? 2 : 1;
    Span span{start, p_};
    if (int(parts.size()) > kMaxDepth) return fail(fmt::format("nesting deeper than {} levels", kMaxDepth), span);
    Value* t = &doc_.root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      Entry* e = find(*t, parts[i].text);
      if (!e) {
        e = &insert(*t, parts[i], make_table(Origin::Implicit, parts[i].span));
      } else {
        e->key_spans.push_back(parts[i].span);
      }
      Value* v = &e->value;
      // An array of tables on the path leads into its last element, so [[a]] followed by [a.b]
      // adds b to the latest a.
      if (v->kind == Kind::Array && v->origin == Origin::ArrayOfTables) {
        v = &v->items.back();
      } else if (v->kind != Kind::Table || v->origin == Origin::Literal) {
        return fail(fmt::format("duplicate key `{}`", parts[i].text), parts[i].span);
      }
      t = v;
    }
    const KeyPart& last = parts.back();
    Entry* e = find(*t, last.text);
    if (array) {
      if (!e) {
        Value arr;
        arr.kind = Kind::Array;
        arr.origin = Origin::ArrayOfTables;
        arr.span = span;
        e = &insert(*t, last, std::move(arr));
      } else {
        e->key_spans.push_back(last.span);
        if (e->value.kind != Kind::Array || e->value.origin != Origin::ArrayOfTables)
          return fail(fmt::format("duplicate key `{}`", last.text), last.span);
      }
      // Each [[...]] header appends a new table and makes it current; its section index names the
      // Section pushed below.
      e->value.items.push_back(make_table(Origin::ArrayOfTables, span));
      current_ = &e->value.items.back();
      current_->section = std::int32_t(doc_.sections.size());
    } else {
      if (!e) {
        e = &insert(*t, last, make_table(Origin::Header, span));
      } else {
        // An implicit table may be defined once by its own header.
        e->key_spans.push_back(last.span);
        // Only an Implicit table can be promoted: a second [a], or [a] after "a.b = 1" at the
        // root, fails.
        if (e->value.kind != Kind::Table || e->value.origin != Origin::Implicit)
          return fail(fmt::format("duplicate key `{}`", last.text), last.span);
        e->value.origin = Origin::Header;
        e->value.span = span;
      }
      current_ = &e->value;
      current_->section = std::int32_t(doc_.sections.size());
    }
    current_depth_ = int(parts.size());
    Section section;
    for (auto& part : parts) section.path.push_back(part.text);
    section.array_of_tables = array;
    section.header = span;
    std::size_t line_start = start;
    while (line_start > 0 && s_[line_start - 1] != '\n') --line_start;
    section.whole = {line_start, s_.size()};
    doc_.sections.push_back(std::move(section));
    return true;
  }
};

}  // namespace

// The document takes ownership of the text, and every span indexes into doc.source.
std::expected<Document, ParseError> parse(std::string text, Version version) {
  Document doc;
  doc.source = std::move(text);
  doc.version = version;
  Parser parser(doc);
  if (!parser.run()) return std::unexpected(parser.error);
  return doc;
}

}  // namespace toml
