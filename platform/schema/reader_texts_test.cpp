// The shared texts of record reading errors, one table per family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/schema/reader_texts.hpp"

namespace schema {
namespace {

// One row for each shape that `one_of` produces: the empty list, one name, two names joined by
// "or", and three names after "one of".
TEST(ReaderTexts, NameLists) {
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{}, ""},
      {{"dir"}, "`dir`"},
      {{"dir", "build_dir"}, "`dir` or `build_dir`"},
      {{"a", "b", "c"}, "one of `a`, `b`, `c`"},
  };
  // Each vector converts to the `Names` span without a copy of the names.
  for (const auto& [names, text] : cases) EXPECT_EQ(one_of(names), text);
}

// Each message builder is compared with its exact text. The two-name and empty lists exercise both
// wordings of the unknown field and unknown variant messages.
TEST(ReaderTexts, Messages) {
  const std::vector<std::string_view> two = {"event", "name"};
  const std::vector<std::string_view> none;
  // The messages are built while the table is built, so each row holds the result and the text it
  // must equal.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {missing_field("payload"), "missing field `payload`"},
      {duplicate_field("event"), "duplicate field `event`"},
      {unknown_field("x", two), "unknown field `x`, expected `event` or `name`"},
      {unknown_field("x", none), "unknown field `x`, there are no fields"},
      {unknown_variant("Answer", two), "unknown variant `Answer`, expected `event` or `name`"},
      {unknown_variant("Answer", none), "unknown variant `Answer`, there are no variants"},
      {invalid_type("string \"a\"", "u64"), "invalid type: string \"a\", expected u64"},
      {invalid_value("integer `0`", "a nonzero usize"), "invalid value: integer `0`, expected a nonzero usize"},
      {invalid_length(1, "struct Span with 2 elements"), "invalid length 1, expected struct Span with 2 elements"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace schema
