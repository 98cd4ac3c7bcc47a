// Parsing TOML 1.0 text (or 1.1, when the caller asks for it) into a Document. The whole
// text must be valid UTF-8. A key given twice in one table, a table defined twice and every
// other breach of the version read is refused with one error and the span it concerns.
// Nesting (header paths, dotted keys, arrays and inline tables together) is limited to
// kMaxDepth levels, so hostile files cannot exhaust the stack of any walker.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/toml/value.hpp"
#include "platform/toml/version.hpp"

namespace toml {

inline constexpr int kMaxDepth = 128;

struct ParseError {
  std::string message;
  Span span;
};

std::expected<Document, ParseError> parse(std::string text, Version version = Version::v1_0);

}  // namespace toml
