/*
 * The lexical layer of the reader. A Scanner keeps a cursor p_ over the text, and each method
 * consumes one construct at the cursor. On bad input a method returns false after fail has stored
 * the error and its span. Keys and strings append their decoded text to an out-parameter, and both
 * basic string forms share escape. The version given at construction decides whether the 1.1
 * escapes \e and \x are accepted.
 */
#include "platform/toml/scanner.hpp"

#include "platform/text/utf8.hpp"

namespace toml {

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_digit(char c) {
  return is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}
bool is_control(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u < 0x20 && u != '\t') || u == 0x7F;
}

bool Scanner::eof() const { return p_ >= s_.size(); }

bool Scanner::fail(std::string message, Span span) {
  // Clamps the span into the text and keeps start <= end, so any stored span lies inside the text.
  if (span.end > s_.size()) span.end = s_.size();
  if (span.start > span.end) span.start = span.end;
  error = ParseError{std::move(message), span};
  return false;
}

void Scanner::skip_ws() {
  while (!eof() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
}

// Only \n or \r\n counts as a newline. A lone \r does not.
bool Scanner::at_newline() const { return !eof() && (s_[p_] == '\n' || (s_[p_] == '\r' && p_ + 1 < s_.size() && s_[p_ + 1] == '\n')); }

// Precondition: at_newline() is true, so this steps over exactly \r\n or \n.
void Scanner::skip_newline() { p_ += s_[p_] == '\r' ? 2 : 1; }

bool Scanner::comment() {
  // Steps past the #. The comment stops before \n or \r\n, which is left to the caller.
  ++p_;
  while (!eof() && s_[p_] != '\n') {
    if (s_[p_] == '\r' && p_ + 1 < s_.size() && s_[p_ + 1] == '\n') break;
    // A lone carriage return is a control byte here and is refused like the others.
    if (is_control(s_[p_])) return fail("control character in comment", {p_, p_ + 1});
    ++p_;
  }
  return true;
}
// Whitespace, newlines and comments (inside arrays).

bool Scanner::skip_ws_comments_newlines() {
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


bool Scanner::simple_key(KeyPart& out) {
  std::size_t start = p_;
  if (eof()) return fail("expected a key", {p_, p_});
  if (s_[p_] == '"') {
    // Three quotes open a multi-line string, which may not be a key.
    if (s_.substr(p_, 3) == "\"\"\"") return fail("multi-line strings are not keys", {p_, p_ + 3});
    if (!basic_string(out.text)) return false;
  } else if (s_[p_] == '\'') {
    if (s_.substr(p_, 3) == "'''") return fail("multi-line strings are not keys", {p_, p_ + 3});
    if (!literal_string(out.text)) return false;
  } else {
    while (!eof() && is_bare_key_char(s_[p_])) ++p_;
    // No bare-key byte at the cursor, so the one-byte span points at the offending byte.
    if (p_ == start) return fail("invalid key", {p_, p_ + 1});
    out.text.assign(s_.substr(start, p_ - start));
  }
  out.span = {start, p_};
  return true;
}

// Reads a dotted key, one part per piece, allowing blanks around each dot. A trailing dot makes
// the next simple_key fail.
bool Scanner::key(std::vector<KeyPart>& parts) {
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


bool Scanner::escape(std::string& out) {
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
    case 'e':
      // Under 1.0, \e and \x break out to the invalid-escape error.
      if (version_ == Version::v1_0) break;
      out += '\x1B';
      return true;
    case 'x':
      if (version_ == Version::v1_0) break;
      {
        std::uint32_t cp = 0;
        for (int i = 0; i < 2; ++i) {
          int d = eof() ? -1 : hex_digit(s_[p_]);
          // Exactly two hex digits are needed. The span runs from the backslash to just past the
          // offending byte, or to the end of the text.
          if (d < 0) return fail("invalid hex escape", {start, eof() ? p_ : p_ + 1});
          ++p_;
          cp = cp * 16 + std::uint32_t(d);
        }
        text::encode(out, char32_t(cp));
        return true;
      }
    case 'u':
    case 'U': {
      std::size_t n = c == 'u' ? 4 : 8;
      std::uint32_t cp = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (eof()) return fail("invalid unicode escape", {start, p_});
        char h = s_[p_++];
        int d = hex_digit(h);
        if (d < 0) return fail("invalid unicode escape", {start, p_});
        cp = cp * 16 + std::uint32_t(d);
      }
      // Surrogates and values above U+10FFFF are not Unicode scalar values, so they are refused.
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail("invalid unicode scalar value", {start, p_});
      text::encode(out, char32_t(cp));
      return true;
    }
    default:
      break;
  }
  return fail("invalid escape sequence", {start, p_});
}

bool Scanner::basic_string(std::string& out) {
  std::size_t start = p_++;
  while (true) {
    // A lone \r is not a line end. It reaches is_control below and is refused.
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

bool Scanner::literal_string(std::string& out) {
  std::size_t start = p_++;
  while (true) {
    // Literal strings have no escapes, so a backslash stays as written. Any \r here ends the
    // string as unterminated.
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

bool Scanner::multiline_string(std::string& out, char q) {
  std::size_t start = p_;
  p_ += 3;
  // A newline right after the opening delimiter is not part of the value.
  if (at_newline()) skip_newline();
  while (true) {
    if (eof()) return fail("unterminated string", {start, p_});
    char c = s_[p_];
    if (c == q && s_.substr(p_, 3) == std::string(3, q)) {
      std::size_t run = 0;
      while (p_ + run < s_.size() && s_[p_ + run] == q) ++run;
      // Up to five quotes in a run may close the string: the last three are the delimiter and up
      // to two more are content. Five quotes add two to the value, and six are refused.
      if (run > 5) return fail("too many quotes", {p_, p_ + run});
      out.append(run - 3, q);
      p_ += run;
      return true;
    }
    if (at_newline()) {
      // A CRLF inside the string is stored as \n.
      out += '\n';
      skip_newline();
      continue;
    }
    if (q == '"' && c == '\\') {
      // A backslash ending a line trims the line break and following whitespace.
      std::size_t k = p_ + 1;
      while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t')) ++k;
      // A backslash followed only by blanks before a line end trims every blank and newline up to
      // the next other character. Any other backslash is an ordinary escape.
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

}  // namespace toml
