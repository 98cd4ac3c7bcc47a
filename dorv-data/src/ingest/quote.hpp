// Identifier quoting and placeholder lists: every table and column name that reaches SQL goes
// through quote_ident, so no name is ever spliced into SQL unquoted; values are bound parameters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dorv-data/src/data_error.hpp"

namespace dorv_data::ingest {

// "\"{}\"" around the name with every double quote doubled. Any text is accepted.
std::string quote_ident(std::string_view name);

// "?1, ?2, …, ?n".
std::string numbered_placeholders(std::size_t n);

// A table name an ingest may replace: not empty, no double quote, no NUL, and not the registry
// table itself (in any ASCII letter case, as SQLite matches names). Otherwise InvalidIdentifier.
Result<void> check_table_name(std::string_view name);

}  // namespace dorv_data::ingest
