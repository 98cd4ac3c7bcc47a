// The lexical layer of the TOML reader: a cursor over the text that reads blanks,
// newlines, comments, keys and the four string forms, and records the first error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/toml/parse.hpp"
#include "platform/toml/version.hpp"

namespace toml {

bool is_bare_key_char(char c);
bool is_digit(char c);
// The value of a hexadecimal digit, or -1.
int hex_digit(char c);
// Characters refused in comments and strings: controls other than tab, and DEL.
bool is_control(char c);

struct KeyPart {
  std::string text;
  Span span;
};

class Scanner {
 public:
  Scanner(std::string_view text, Version version) : s_(text), version_(version) {}
  ParseError error;

 protected:
  std::string_view s_;
  std::size_t p_ = 0;
  Version version_;

  bool eof() const;
  bool fail(std::string message, Span span);
  void skip_ws();
  bool at_newline() const;
  void skip_newline();
  bool comment();
  bool skip_ws_comments_newlines();
  bool simple_key(KeyPart& out);
  bool key(std::vector<KeyPart>& parts);
  bool escape(std::string& out);
  bool basic_string(std::string& out);
  bool literal_string(std::string& out);
  bool multiline_string(std::string& out, char q);
};

}  // namespace toml
