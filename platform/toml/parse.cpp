#include "platform/toml/parse.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "platform/toml/datetime.hpp"

namespace toml {
namespace {

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Characters refused in comments and strings: controls other than tab, and DEL.
bool is_control(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u < 0x20 && u != '\t') || u == 0x7F;
}

// digits with single underscores between them, each digit accepted by ok.
template <class Ok>
bool digits_with_underscores(std::string_view s, Ok ok) {
  if (s.empty() || !ok(s.front()) || !ok(s.back())) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      if (!ok(s[i - 1]) || !ok(s[i + 1])) return false;
    } else if (!ok(s[i])) {
      return false;
    }
  }
  return true;
}

bool valid_decimal_int(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.size() > 1 && s[0] == '0') return false;
  return digits_with_underscores(s, is_digit);
}

bool valid_integer(std::string_view s) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    std::string_view d = s.substr(2);
    if (s[1] == 'x')
      return digits_with_underscores(d, [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
    if (s[1] == 'o') return digits_with_underscores(d, [](char c) { return c >= '0' && c <= '7'; });
    return digits_with_underscores(d, [](char c) { return c == '0' || c == '1'; });
  }
  return valid_decimal_int(s);
}

bool valid_float(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  if (body == "inf" || body == "nan") return true;
  std::size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  std::size_t dot = mantissa.find('.');
  if (dot == std::string_view::npos && e == std::string_view::npos) return false;
  if (!valid_decimal_int(mantissa.substr(0, dot))) return false;
  if (dot != std::string_view::npos && !digits_with_underscores(mantissa.substr(dot + 1), is_digit)) return false;
  if (e != std::string_view::npos) {
    std::string_view ex = s.substr(e + 1);
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.remove_prefix(1);
    if (!digits_with_underscores(ex, is_digit)) return false;
  }
  return true;
}

struct KeyPart {
  std::string text;
  Span span;
};

class Parser {
 public:
  explicit Parser(Document& doc) : doc_(doc), s_(doc.source) {}

  bool run() {
    if (auto bad = text::check_utf8(s_)) return fail(bad->text(), {bad->valid_up_to, bad->valid_up_to + bad->error_len.value_or(1)});
    doc_.root = Value{};
    doc_.root.kind = Kind::Table;
    doc_.root.origin = Origin::Header;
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
      if (!eof() && s_[p_] == '#' && !comment()) return false;
      if (eof()) break;
      if (!at_newline()) return fail("expected newline, `#`", {p_, p_ + 1});
      skip_newline();
    }
    for (std::size_t i = 0; i < doc_.sections.size(); ++i)
      doc_.sections[i].whole.end = i + 1 < doc_.sections.size() ? doc_.sections[i + 1].whole.start : s_.size();
    return true;
  }

  ParseError error;

 private:
  Document& doc_;
  std::string_view s_;
  std::size_t p_ = 0;
  Value* current_ = nullptr;
  int current_depth_ = 0;

  bool eof() const { return p_ >= s_.size(); }
  bool fail(std::string message, Span span) {
    if (span.end > s_.size()) span.end = s_.size();
    if (span.start > span.end) span.start = span.end;
    error = ParseError{std::move(message), span};
    return false;
  }
  void skip_ws() {
    while (!eof() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }
  bool at_newline() const { return !eof() && (s_[p_] == '\n' || (s_[p_] == '\r' && p_ + 1 < s_.size() && s_[p_ + 1] == '\n')); }
  void skip_newline() { p_ += s_[p_] == '\r' ? 2 : 1; }
  bool comment() {
    ++p_;
    while (!eof() && s_[p_] != '\n') {
      if (s_[p_] == '\r' && p_ + 1 < s_.size() && s_[p_ + 1] == '\n') break;
      if (is_control(s_[p_])) return fail("control character in comment", {p_, p_ + 1});
      ++p_;
    }
    return true;
  }
  // Whitespace, newlines and comments (inside arrays).
  bool skip_ws_comments_newlines() {
    while (true) {
      skip_ws();
      if (eof()) return true;
      if (at_newline()) {
        skip_newline();
      } else if (s_[p_] == '#') {
        if (!comment()) return false;
      } else {
        return true;
      }
    }
  }

  // ---- keys ----
  bool simple_key(KeyPart& out) {
    std::size_t start = p_;
    if (eof()) return fail("expected a key", {p_, p_});
    if (s_[p_] == '"') {
      if (s_.substr(p_, 3) == "\"\"\"") return fail("multi-line strings are not keys", {p_, p_ + 3});
      if (!basic_string(out.text)) return false;
    } else if (s_[p_] == '\'') {
      if (s_.substr(p_, 3) == "'''") return fail("multi-line strings are not keys", {p_, p_ + 3});
      if (!literal_string(out.text)) return false;
    } else {
      while (!eof() && is_bare_key_char(s_[p_])) ++p_;
      if (p_ == start) return fail("invalid key", {p_, p_ + 1});
      out.text.assign(s_.substr(start, p_ - start));
    }
    out.span = {start, p_};
    return true;
  }
  bool key(std::vector<KeyPart>& parts) {
    while (true) {
      KeyPart part;
      if (!simple_key(part)) return false;
      parts.push_back(std::move(part));
      skip_ws();
      if (eof() || s_[p_] != '.') return true;
      ++p_;
      skip_ws();
    }
  }

  // ---- strings ----
  bool escape(std::string& out) {
    std::size_t start = p_;
    ++p_;  // backslash
    if (eof()) return fail("unterminated escape", {start, p_});
    char c = s_[p_++];
    switch (c) {
      case 'b': out += '\b'; return true;
      case 't': out += '\t'; return true;
      case 'n': out += '\n'; return true;
      case 'f': out += '\f'; return true;
      case 'r': out += '\r'; return true;
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case 'u':
      case 'U': {
        std::size_t n = c == 'u' ? 4 : 8;
        std::uint32_t cp = 0;
        for (std::size_t i = 0; i < n; ++i) {
          if (eof()) return fail("invalid unicode escape", {start, p_});
          char h = s_[p_++];
          int d = is_digit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
          if (d < 0) return fail("invalid unicode escape", {start, p_});
          cp = cp * 16 + std::uint32_t(d);
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail("invalid unicode scalar value", {start, p_});
        text::encode(out, char32_t(cp));
        return true;
      }
      default:
        return fail("invalid escape sequence", {start, p_});
    }
  }
  bool basic_string(std::string& out) {
    std::size_t start = p_++;
    while (true) {
      if (eof() || at_newline() || s_[p_] == '\n') return fail("unterminated string", {start, p_});
      char c = s_[p_];
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
        continue;
      }
      if (is_control(c)) return fail("control character in string", {p_, p_ + 1});
      out += c;
      ++p_;
    }
  }
  bool literal_string(std::string& out) {
    std::size_t start = p_++;
    while (true) {
      if (eof() || s_[p_] == '\n' || s_[p_] == '\r') return fail("unterminated string", {start, p_});
      char c = s_[p_];
      if (c == '\'') {
        ++p_;
        return true;
      }
      if (is_control(c)) return fail("control character in string", {p_, p_ + 1});
      out += c;
      ++p_;
    }
  }
  // Multi-line strings: `q` is '"' or '\''.
  bool multiline_string(std::string& out, char q) {
    std::size_t start = p_;
    p_ += 3;
    if (at_newline()) skip_newline();
    while (true) {
      if (eof()) return fail("unterminated string", {start, p_});
      char c = s_[p_];
      if (c == q && s_.substr(p_, 3) == std::string(3, q)) {
        std::size_t run = 0;
        while (p_ + run < s_.size() && s_[p_ + run] == q) ++run;
        if (run > 5) return fail("too many quotes", {p_, p_ + run});
        out.append(run - 3, q);
        p_ += run;
        return true;
      }
      if (at_newline()) {
        out += '\n';
        skip_newline();
        continue;
      }
      if (q == '"' && c == '\\') {
        // A backslash ending a line trims the line break and following whitespace.
        std::size_t k = p_ + 1;
        while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t')) ++k;
        if (k < s_.size() && (s_[k] == '\n' || (s_[k] == '\r' && k + 1 < s_.size() && s_[k + 1] == '\n'))) {
          p_ = k;
          while (!eof() && (s_[p_] == ' ' || s_[p_] == '\t' || at_newline())) {
            if (at_newline()) skip_newline();
            else ++p_;
          }
          continue;
        }
        if (!escape(out)) return false;
        continue;
      }
      if (is_control(c)) return fail("control character in string", {p_, p_ + 1});
      out += c;
      ++p_;
    }
  }

  // ---- values ----
  bool value(Value& out, int depth) {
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
      skip_ws();
      if (!eof() && s_[p_] == '}') {
        ++p_;
      } else {
        while (true) {
          skip_ws();
          if (!key_value(out, depth + 1, /*inline_table=*/true)) return false;
          skip_ws();
          if (eof()) return fail("unterminated inline table", {start, p_});
          if (s_[p_] == ',') {
            ++p_;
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
      auto r = parse_datetime_prefix(s_.substr(p_));
      if (!r) return fail(r.error().message(), {start, token_end(p_)});
      out.kind = Kind::DateTime;
      out.datetime = r->first;
      p_ += r->second;
      out.text.assign(s_.substr(start, p_ - start));
      if (continues(p_)) return fail("invalid datetime", {start, token_end(p_)});
    } else {
      std::size_t end = token_end(p_);
      std::string_view tok = s_.substr(p_, end - p_);
      if (tok.empty()) return fail("expected a value", {p_, p_ + 1});
      if (valid_integer(tok)) {
        out.kind = Kind::Integer;
      } else if (valid_float(tok)) {
        out.kind = Kind::Float;
      } else {
        return fail("invalid value", {p_, end});
      }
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
  Entry& insert(Value& table, const KeyPart& k, Value v) {
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), k.text,
                               [](const Entry& e, const std::string& key) { return e.key < key; });
    Entry e;
    e.key = k.text;
    e.key_spans.push_back(k.span);
    e.value = std::move(v);
    return *table.entries.insert(it, std::move(e));
  }

  // key = value, into `table` (the current section's table or an inline table).
  bool key_value(Value& table, int depth, bool inline_table) {
    std::size_t start = p_;
    std::vector<KeyPart> parts;
    if (!key(parts)) return false;
    if (eof() || s_[p_] != '=') return fail("expected `=`", {p_, p_ + 1});
    ++p_;
    skip_ws();
    if (depth + int(parts.size()) > kMaxDepth)
      return fail(fmt::format("nesting deeper than {} levels", kMaxDepth), parts.back().span);
    Value v;
    if (!value(v, depth + int(parts.size()))) return false;
    Value* t = &table;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      Entry* e = t->find(parts[i].text);
      if (!e) {
        e = &insert(*t, parts[i], make_table(Origin::Dotted, parts[i].span));
      } else {
        e->key_spans.push_back(parts[i].span);
        bool extendable = e->value.kind == Kind::Table &&
                          (e->value.origin == Origin::Dotted || (!inline_table && e->value.origin == Origin::Implicit));
        if (!extendable) return fail(fmt::format("duplicate key `{}`", parts[i].text), parts[i].span);
        e->value.origin = Origin::Dotted;
      }
      t = &e->value;
    }
    if (t->find(parts.back().text)) return fail(fmt::format("duplicate key `{}`", parts.back().text), parts.back().span);
    Entry& e = insert(*t, parts.back(), std::move(v));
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
      Entry* e = t->find(parts[i].text);
      if (!e) {
        e = &insert(*t, parts[i], make_table(Origin::Implicit, parts[i].span));
      } else {
        e->key_spans.push_back(parts[i].span);
      }
      Value* v = &e->value;
      if (v->kind == Kind::Array && v->origin == Origin::ArrayOfTables) {
        v = &v->items.back();
      } else if (v->kind != Kind::Table || v->origin == Origin::Literal) {
        return fail(fmt::format("duplicate key `{}`", parts[i].text), parts[i].span);
      }
      t = v;
    }
    const KeyPart& last = parts.back();
    Entry* e = t->find(last.text);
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
      e->value.items.push_back(make_table(Origin::ArrayOfTables, span));
      current_ = &e->value.items.back();
      current_->section = std::int32_t(doc_.sections.size());
    } else {
      if (!e) {
        e = &insert(*t, last, make_table(Origin::Header, span));
      } else {
        // An implicit table may be defined once by its own header.
        e->key_spans.push_back(last.span);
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

std::expected<Document, ParseError> parse(std::string text) {
  Document doc;
  doc.source = std::move(text);
  Parser parser(doc);
  if (!parser.run()) return std::unexpected(parser.error);
  return doc;
}

}  // namespace toml
