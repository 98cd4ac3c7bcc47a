#include <fmt/format.h>

#include <vector>

#include "dorv-data/src/ingest/quote.hpp"
#include "dorv-data/src/store/sqlite/connection.hpp"
#include "dorv-data/src/summary/summary.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_data::summary {

namespace {

using ingest::quote_ident;
using store::sqlite::Statement;
using store::sqlite::error_of;

// The column's bytes as SQLite holds them (not decoded).
std::string column_text(sqlite3_stmt* s, int i) {
  // Calling sqlite3_column_text before sqlite3_column_bytes makes the byte count refer to the text
  // form. A NULL pointer becomes an empty string, and embedded NUL bytes are kept because the
  // length is explicit.
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return std::string(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
}

// Runs a statement that yields one integer row; a negative count is taken as 0.
Result<std::uint64_t> count(sqlite3* db, const std::string& sql) {
  auto s = Statement::prepare(db, sql);
  if (!s) return Failure(std::move(s.error()));
  int rc = sqlite3_step(s->get());
  if (rc != SQLITE_ROW) return Failure(error_of(db, rc));
  sqlite3_int64 v = sqlite3_column_int64(s->get(), 0);
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

struct DeclaredColumn {
  std::string name, type;
};

Result<std::vector<DeclaredColumn>> table_info(sqlite3* db, const std::string& quoted_table) {
  auto s = Statement::prepare(db, fmt::format("PRAGMA table_info({})", quoted_table));
  if (!s) return Failure(std::move(s.error()));
  std::vector<DeclaredColumn> out;
  int rc;
  while ((rc = sqlite3_step(s->get())) == SQLITE_ROW) out.push_back({column_text(s->get(), 1), column_text(s->get(), 2)});
  if (rc != SQLITE_DONE) return Failure(error_of(db, rc));
  return out;
}

Result<bool> exists(sqlite3* db, std::string_view table) {
  // Tables and views both count, and the bound name is compared exactly as given.
  auto s = Statement::prepare(db, "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table','view') AND name = ?1");
  if (!s) return Failure(std::move(s.error()));
  int rc = store::sqlite::bind_text(s->get(), 1, table);
  if (rc == SQLITE_OK) rc = sqlite3_step(s->get());
  if (rc != SQLITE_ROW) return Failure(error_of(db, rc));
  return sqlite3_column_int64(s->get(), 0) > 0;
}

// The non-NULL values of a numeric column in ascending order, as doubles.
Result<std::vector<double>> sorted_values(sqlite3* db, const std::string& column, const std::string& table) {
  auto s = Statement::prepare(db, fmt::format("SELECT {0} FROM {1} WHERE {0} IS NOT NULL ORDER BY {0}", column, table));
  if (!s) return Failure(std::move(s.error()));
  std::vector<double> out;
  int rc;
  while ((rc = sqlite3_step(s->get())) == SQLITE_ROW) {
    int type = sqlite3_column_type(s->get(), 0);
    // SQLite's flexible typing lets a numeric column hold text or blobs, and one such value fails
    // the whole summary with SQLITE_MISMATCH.
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
      return Failure(DataError::sqlite(
          SQLITE_MISMATCH, fmt::format("invalid column type {} at index: 0, name: {}", type == SQLITE_TEXT ? "Text" : "Blob",
                                       text::utf8_lossy(sqlite3_column_name(s->get(), 0)))));
    // Integers are widened to double and lose precision beyond 2^53.
    out.push_back(type == SQLITE_INTEGER ? static_cast<double>(sqlite3_column_int64(s->get(), 0))
                                         : sqlite3_column_double(s->get(), 0));
  }
  if (rc != SQLITE_DONE) return Failure(error_of(db, rc));
  return out;
}

}  // namespace

Result<TableSummary> summarize(sqlite3* db, std::string_view table) {
  const std::string t = quote_ident(table);
  auto declared = table_info(db, t);
  if (!declared) return Failure(std::move(declared.error()));
  // An empty column list alone is not taken as proof the table is absent, so sqlite_master decides
  // whether to fail with no_such_table.
  if (declared->empty()) {
    auto found = exists(db, table);
    if (!found) return Failure(std::move(found.error()));
    if (!*found) return Failure(DataError::no_such_table(std::string(table)));
  }
  TableSummary out;
  // The name is kept as the caller spelled it, not as quoted.
  out.table = std::string(table);
  auto rows = count(db, fmt::format("SELECT COUNT(*) FROM {}", t));
  if (!rows) return Failure(std::move(rows.error()));
  out.row_count = *rows;

  for (const DeclaredColumn& col : *declared) {
    ColumnSummary c;
    c.name = text::utf8_lossy(col.name);
    c.dtype = dtype_from_declared(col.type);
    const std::string q = quote_ident(col.name);
    auto non_null = count(db, fmt::format("SELECT COUNT({}) FROM {}", q, t));
    if (!non_null) return Failure(std::move(non_null.error()));
    // Nulls are the rows minus the non-null values: 10 rows with COUNT(col) = 7 give 3. The guard
    // keeps the unsigned subtraction from wrapping.
    c.null_count = out.row_count > *non_null ? out.row_count - *non_null : 0;
    auto distinct = count(db, fmt::format("SELECT COUNT(DISTINCT {}) FROM {}", q, t));
    if (!distinct) return Failure(std::move(distinct.error()));
    c.distinct_count = *distinct;
    // Only integer and real columns get statistics, which keeps `describe` present exactly for
    // them.
    if (c.dtype != Dtype::text) {
      auto values = sorted_values(db, q, t);
      if (!values) return Failure(std::move(values.error()));
      // describe relies on the ORDER BY in sorted_values for its min, max and quartiles.
      c.describe = describe(*values);
    }
    out.columns.push_back(std::move(c));
  }
  return out;
}

}  // namespace dorv_data::summary
