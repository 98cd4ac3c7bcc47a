#include "dorv-data/src/ingest/ingest_csv.hpp"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "dorv-data/src/ingest/infer.hpp"
#include "dorv-data/src/ingest/quote.hpp"
#include "dorv-data/src/store/sqlite/connection.hpp"
#include "dorv-data/src/store/sqlite/registry.hpp"
#include "platform/csv/csv.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_data::ingest {

namespace {

using store::sqlite::Statement;
using store::sqlite::error_of;
using store::sqlite::exec;

std::uint64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// Binds one cell by its column's type; an empty cell is NULL.
int bind_cell(sqlite3_stmt* s, int index, Dtype type, std::string_view cell) {
  if (cell.empty()) return sqlite3_bind_null(s, index);
  switch (type) {
    case Dtype::integer:
      return sqlite3_bind_int64(s, index, *parse_integer(cell));
    case Dtype::real:
      return sqlite3_bind_double(s, index, *parse_real(cell));
    case Dtype::text:
      break;
  }
  return store::sqlite::bind_text(s, index, cell);
}

// The statements that replace the table, run inside the caller's transaction.
Result<void> replace_table(sqlite3* db, const csv::Records& records, const std::vector<ColumnInfo>& columns,
                           std::string_view table, std::string_view source) {
  const std::string quoted_table = quote_ident(table);
  std::string definitions, names;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::string quoted = quote_ident(columns[i].name);
    if (i > 0) {
      definitions += ", ";
      names += ", ";
    }
    definitions += fmt::format("{} {}", quoted, dtype_sql(columns[i].dtype));
    names += quoted;
  }
  if (auto r = exec(db, fmt::format("DROP TABLE IF EXISTS {}", quoted_table)); !r) return r;
  if (auto r = exec(db, fmt::format("CREATE TABLE {} ({})", quoted_table, definitions)); !r) return r;

  auto insert = Statement::prepare(
      db, fmt::format("INSERT INTO {} ({}) VALUES ({})", quoted_table, names, numbered_placeholders(columns.size())));
  if (!insert) return Failure(std::move(insert.error()));
  sqlite3_stmt* s = insert->get();
  for (std::size_t row = 1; row < records.size(); ++row) {
    int rc = SQLITE_OK;
    for (std::size_t c = 0; c < columns.size() && rc == SQLITE_OK; ++c)
      rc = bind_cell(s, static_cast<int>(c + 1), columns[c].dtype, records.field(row, c));
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return Failure(error_of(db, rc));
    sqlite3_reset(s);
  }
  if (auto r = store::sqlite::forget_other_spellings(db, table); !r) return r;
  return store::sqlite::record_dataset(db, table, source, records.size() - 1, now_seconds());
}

}  // namespace

Result<IngestReport> ingest_csv(sqlite3* db, const std::filesystem::path& csv_path, std::string_view table) {
  if (auto r = check_table_name(table); !r) return Failure(r.error());

  auto records = csv::read_file(csv_path.native());
  if (!records) return Failure(DataError::csv(std::move(records.error().message)));
  if (records->width() == 0) return Failure(DataError::empty_csv());

  const std::size_t width = records->width();
  std::vector<ColumnStats> stats(width);
  for (std::size_t row = 1; row < records->size(); ++row)
    for (std::size_t c = 0; c < width; ++c) stats[c].observe(records->field(row, c));

  IngestReport report;
  report.table = std::string(table);
  report.source = text::utf8_lossy(csv_path.native());
  report.row_count = records->size() - 1;
  for (std::size_t c = 0; c < width; ++c)
    report.columns.push_back({std::string(records->field(0, c)), stats[c].dtype(), stats[c].null_count});

  if (auto r = exec(db, "BEGIN DEFERRED"); !r) return Failure(r.error());
  if (auto r = replace_table(db, *records, report.columns, table, *report.source); !r) {
    (void)exec(db, "ROLLBACK");  // a failed rollback changes nothing further
    return Failure(r.error());
  }
  if (auto r = exec(db, "COMMIT"); !r) {
    (void)exec(db, "ROLLBACK");
    return Failure(r.error());
  }
  return report;
}

}  // namespace dorv_data::ingest
