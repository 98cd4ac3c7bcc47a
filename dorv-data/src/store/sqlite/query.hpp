// Capped queries: the first statement of a text, at most `row_cap` rows, each cell converted to a
// JSON-compatible value.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dorv-data/src/data_error.hpp"

namespace dorv_data {

inline constexpr std::uint64_t DEFAULT_ROW_CAP = 100000;

// null, integer, finite float or text (BLOBs become base64 text).
using Cell = std::variant<std::monostate, std::int64_t, double, std::string>;

struct QueryResult {
  std::vector<std::string> columns;  // as SQLite names them, duplicates kept
  std::vector<std::vector<Cell>> rows;
  std::uint64_t row_count = 0;
  bool truncated = false;  // the statement had at least one more row
};

namespace store::sqlite {

// The current value of column `i` of a stepped statement as a cell.
Cell cell_at(sqlite3_stmt* s, int i);

// Standard base64 with padding.
std::string base64(std::string_view bytes);

// Whether a running statement should stop (asked from SQLite's progress handler, on the thread
// running the statement).
using Interrupted = std::function<bool()>;
inline constexpr int kProgressSteps = 10000;  // engine steps between two questions

// Runs the first statement of `sql`; when `interrupted` is given it is asked every kProgressSteps
// engine steps, and a true answer ends the statement with SQLite's interrupt error.
Result<QueryResult> run_query(sqlite3* db, std::string_view sql, std::uint64_t row_cap,
                              const Interrupted& interrupted = {});

}  // namespace store::sqlite
}  // namespace dorv_data
