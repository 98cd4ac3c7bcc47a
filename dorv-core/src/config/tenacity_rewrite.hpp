// The rewrite of an old `[tenacity]` table into the `[initiative]` table, as a text edit that
// leaves every other byte of the document as it was.
//
// Old labels map to levels: relaxed -> patient, standard -> measured, insistent -> decisive,
// relentless -> eager (exact words only). A table holding only `default` and `families` is
// renamed in place (headers, dotted keys or inline table alike); with other keys beside them,
// those two move to a new `[initiative]` section at the end and the rest stays. Into an
// existing `[initiative]` only what it lacks is added (its own values win at every depth), and
// the comments of the removed text are kept at the end of the document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv_core::config {

struct TenacityRewrite {
  std::string text;
  // "tenacity.{path} '{old}' -> initiative.{path} '{new}'" per mapped label, then
  // "kept the existing [initiative] default" when that applies.
  std::vector<std::string> notes;
};

// Nothing when no migration applies: the text does not parse, `initiative` is neither a table
// nor an inline table, `tenacity` is absent or holds neither `default` nor `families`.
std::optional<TenacityRewrite> rewrite_tenacity_table(std::string_view text);

// The level for an old label; none for any other word.
std::optional<std::string_view> map_tenacity_label(std::string_view label);

}  // namespace dorv_core::config
