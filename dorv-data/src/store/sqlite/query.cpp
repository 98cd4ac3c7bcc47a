/*
 * Runs one capped query and turns SQLite values into cells. run_query compiles the first statement
 * and, when an interrupt test is given, installs a progress handler through ProgressGuard. It then
 * reads the column names and steps rows until the statement is done or the cap is reached. Each
 * value goes through cell_at, and BLOBs through base64.
 */
#include "dorv-data/src/store/sqlite/query.hpp"

#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "dorv-data/src/store/sqlite/connection.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_data::store::sqlite {

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters per started group of three bytes: 4 input bytes reserve (4+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0, n = bytes.size();
  for (; i + 3 <= n; i += 3) {
    // The 24 bits of three bytes are read as four 6-bit indexes, highest first.
    std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  // One or two bytes are left: "f" (0x66) gives v = 0x660000, indexes 25 and 32, so "Zg" and two
  // '='; with two bytes left the third index is used and one '=' follows.
  if (std::size_t rest = n - i) {
    std::uint32_t v = (p[i] << 16) | (rest == 2 ? p[i + 1] << 8 : 0);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

Cell cell_at(sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(s, i);
      // Infinity and NaN have no JSON number, so they become null.
      if (!std::isfinite(d)) return std::monostate{};
      return d;
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      std::string_view v(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
      if (!text::check_utf8(v)) return std::string(v);
      return text::utf8_lossy(v);
    }
    case SQLITE_BLOB: {
      const auto* blob = static_cast<const char*>(sqlite3_column_blob(s, i));
      return base64(std::string_view(blob ? blob : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i))));
    }
    default:
      return std::monostate{};
  }
}

namespace {

// context is the Interrupted given to ProgressGuard; a nonzero return makes SQLite stop the
// running statement.
int ask_interrupted(void* context) { return (*static_cast<const Interrupted*>(context))() ? 1 : 0; }

// Installs the progress handler for the lifetime of a query.
class ProgressGuard {
 public:
  // With an empty Interrupted no handler is installed and the destructor does nothing. The handler
  // keeps a pointer to interrupted, so it must outlive the guard, as run_query's parameter does.
  ProgressGuard(sqlite3* db, const Interrupted& interrupted) : db_(interrupted ? db : nullptr) {
    if (db_) sqlite3_progress_handler(db_, kProgressSteps, ask_interrupted, const_cast<Interrupted*>(&interrupted));
  }
  ~ProgressGuard() {
    if (db_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  ProgressGuard(const ProgressGuard&) = delete;
  ProgressGuard& operator=(const ProgressGuard&) = delete;

 private:
  sqlite3* db_;
};

}  // namespace

Result<QueryResult> run_query(sqlite3* db, std::string_view sql, std::uint64_t row_cap, const Interrupted& interrupted) {
  // Made first so that the handler is removed on every return path below.
  const ProgressGuard progress(db, interrupted);
  QueryResult result;
  auto prepared = Statement::prepare(db, sql);  // refuses texts of INT_MAX bytes or more
  if (!prepared) return Failure(std::move(prepared.error()));
  if (!*prepared) return result;  // nothing but blanks and comments: nothing runs
  sqlite3_stmt* s = prepared->get();

  const int ncols = sqlite3_column_count(s);
  // A statement without result columns, such as INSERT, is stepped once and returns an empty
  // result; no row cap applies.
  if (ncols == 0) {
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return Failure(error_of(db, rc));
    return result;
  }
  // No values are ever bound, so a row-returning statement with any placeholder is refused rather
  // than run.
  if (int params = sqlite3_bind_parameter_count(s); params != 0)
    return Failure(DataError::sqlite(
        SQLITE_RANGE, fmt::format("wrong number of parameters passed to query: got 0, needed {}", params)));

  for (int i = 0; i < ncols; ++i) {
    const char* name = sqlite3_column_name(s, i);
    if (name == nullptr) return Failure(DataError::sqlite(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM)));
    result.columns.push_back(text::utf8_lossy(name));
  }
  while (true) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return Failure(error_of(db, rc));
    // Checked after a row was stepped, so truncated means one more row exists: cap 2 over three
    // rows stops on the third with truncated set, while cap 3 reaches SQLITE_DONE and leaves it
    // false.
    if (result.rows.size() >= row_cap) {
      result.truncated = true;
      break;
    }
    std::vector<Cell>& row = result.rows.emplace_back();
    row.reserve(static_cast<std::size_t>(ncols));
    for (int i = 0; i < ncols; ++i) row.push_back(cell_at(s, i));
  }
  result.row_count = result.rows.size();
  return result;
}

}  // namespace dorv_data::store::sqlite
