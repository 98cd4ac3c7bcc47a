// Parsing TOML 1.0 text into a Document. The whole text must be valid UTF-8. A key given
// twice in one table, a table defined twice and every other breach of TOML 1.0 is refused
// with one error and the span it concerns. Nesting (header paths, dotted keys, arrays and
// inline tables together) is limited to kMaxDepth levels, so hostile files cannot
// exhaust the stack of any walker.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/toml/value.hpp"

namespace toml {

inline constexpr int kMaxDepth = 128;

struct ParseError {
  std::string message;
  Span span;
};

std::expected<Document, ParseError> parse(std::string text);

}  // namespace toml
