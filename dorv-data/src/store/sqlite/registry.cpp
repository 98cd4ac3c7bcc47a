/*
 * Runs the registry statements on a caller's SQLite connection. Creation executes the fixed DDL.
 * Each writer prepares a statement, binds its parameters in order and steps it once. Each bind
 * runs only while the previous call returned SQLITE_OK, so the first failing code is the one
 * turned into the connection's error.
 */
#include "dorv-data/src/store/sqlite/registry.hpp"

#include "dorv-data/src/store/sqlite/connection.hpp"

namespace dorv_data::store::sqlite {

// Any change to either statement's text, spacing included, changes its length and stops the build.
static_assert(kRegistryDdl.size() == 209);
static_assert(kRecordDatasetSql.size() == 279);

Result<void> create_registry(sqlite3* db) { return exec(db, kRegistryDdl); }

Result<void> forget_other_spellings(sqlite3* db, std::string_view table) {
  // ?1 appears twice. COLLATE NOCASE matches every spelling of the name, and the plain byte
  // comparison spares the exact one. For "Sales", the rows "SALES" and "sales" go and "Sales"
  // stays.
  auto s = Statement::prepare(db, "DELETE FROM __datasets WHERE table_name = ?1 COLLATE NOCASE AND table_name <> ?1");
  if (!s) return Failure(std::move(s.error()));
  int rc = bind_text(s->get(), 1, table);
  if (rc == SQLITE_OK) rc = sqlite3_step(s->get());
  if (rc != SQLITE_DONE) return Failure(error_of(db, rc));
  return {};
}

Result<void> record_dataset(sqlite3* db, std::string_view table, std::optional<std::string_view> source,
                            std::uint64_t row_count, std::uint64_t ingested_at) {
  auto s = Statement::prepare(db, kRecordDatasetSql);
  if (!s) return Failure(std::move(s.error()));
  sqlite3_stmt* st = s->get();
  int rc = bind_text(st, 1, table);
  if (rc == SQLITE_OK)
    rc = source ? bind_text(st, 2, *source)
                : sqlite3_bind_null(st, 2);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, 3, static_cast<sqlite3_int64>(row_count));
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, 4, static_cast<sqlite3_int64>(ingested_at));
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  if (rc != SQLITE_DONE) return Failure(error_of(db, rc));
  return {};
}

}  // namespace dorv_data::store::sqlite
