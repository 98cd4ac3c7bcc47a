/*
 * Builds pieces of SQL text: double-quoted identifiers, numbered parameter lists, and the check a
 * table name must pass before an ingest may replace that table.
 */
#include "dorv-data/src/ingest/quote.hpp"

#include "dorv-data/src/store/sqlite/registry.hpp"
#include "platform/text/ascii_case.hpp"

namespace dorv_data::ingest {

std::string quote_ident(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  for (char c : name) {
    // Each double quote is doubled: a"b becomes "a""b" once the outer quotes are added.
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// n = 0 gives an empty string. n = 3 gives "?1, ?2, ?3".
std::string numbered_placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 1; i <= n; ++i) {
    if (i > 1) out += ", ";
    out += '?';
    out += std::to_string(i);
  }
  return out;
}

Result<void> check_table_name(std::string_view name) {
  // The registry table's name is compared ignoring ASCII case, so "__DataSets" is refused too.
  if (name.empty() || name.find('"') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
      text::equals_ignoring_ascii_case(name, store::sqlite::kRegistryTable))
    return Failure(DataError::invalid_identifier(std::string(name)));
  return {};
}

}  // namespace dorv_data::ingest
