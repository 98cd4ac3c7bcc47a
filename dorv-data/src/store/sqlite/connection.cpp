/*
 * Maps SQLite failures to DataError, and compiles and runs statements.
 */
#include "dorv-data/src/store/sqlite/connection.hpp"

#include <climits>

namespace dorv_data::store::sqlite {

DataError error_of(sqlite3* db, int rc) {
  // Without a handle there is no connection message, so the generic text for rc is used.
  if (db == nullptr) return DataError::sqlite(rc, sqlite3_errstr(rc));
  return DataError::sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  // The length goes to SQLite as an int, so texts of INT_MAX bytes or more are refused before the
  // cast.
  if (sql.size() >= static_cast<std::size_t>(INT_MAX))
    return Failure(DataError::sqlite(SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG)));
  Statement s;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s.s_, nullptr);
  if (rc != SQLITE_OK) return Failure(error_of(db, rc));
  return s;
}

Result<void> exec(sqlite3* db, std::string_view sql) {
  auto s = Statement::prepare(db, sql);
  if (!s) return Failure(std::move(s.error()));
  // An empty or comment-only text compiled to no statement, which counts as success.
  if (!*s) return {};
  int rc;
  while ((rc = sqlite3_step(s->get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return Failure(error_of(db, rc));
  return {};
}

}  // namespace dorv_data::store::sqlite
