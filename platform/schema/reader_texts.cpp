/*
 * These functions build the text of record reading errors with fmt. `one_of` renders a list of
 * names in backquotes and is called by `unknown_field` and `unknown_variant`. Both of those check
 * for an empty list first and use a separate wording for it, so the empty result of `one_of` never
 * lands inside their messages.
 */
#include "platform/schema/reader_texts.hpp"

#include <fmt/format.h>

namespace schema {

// The wording is chosen by count. For example, {"a", "b", "c"} gives "one of `a`, `b`, `c`" and
// {"dir"} gives "`dir`".
std::string one_of(Names names) {
  switch (names.size()) {
    case 0: return "";
    case 1: return fmt::format("`{}`", names[0]);
    case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator goes before every name but the first, so no trailing comma remains.
        if (i) out += ", ";
        out += fmt::format("`{}`", names[i]);
      }
      return out;
    }
  }
}

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }

std::string unknown_field(std::string_view key, Names expected) {
  // An empty expected list would otherwise end the message in "expected " with nothing after it.
  if (expected.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
  return fmt::format("unknown field `{}`, expected {}", key, one_of(expected));
}

std::string unknown_variant(std::string_view word, Names expected) {
  if (expected.empty()) return fmt::format("unknown variant `{}`, there are no variants", word);
  return fmt::format("unknown variant `{}`, expected {}", word, one_of(expected));
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

}  // namespace schema
