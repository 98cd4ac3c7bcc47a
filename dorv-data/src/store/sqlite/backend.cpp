#include "dorv-data/src/store/sqlite/backend.hpp"

#include <cerrno>
#include <climits>
#include <system_error>

#include "dorv-data/src/diagnostics.hpp"
#include "dorv-data/src/ingest/ingest_csv.hpp"
#include "dorv-data/src/store/sqlite/registry.hpp"
#include "platform/text/ascii_case.hpp"

namespace dorv_data::store::sqlite {

namespace {

constexpr std::string_view kTarget = "dorv_data::store::sqlite";

// Runs a pragma and returns the first column of its first row as text.
Result<std::string> pragma_answer(sqlite3* db, std::string_view sql) {
  auto s = Statement::prepare(db, sql);
  if (!s) return Failure(std::move(s.error()));
  int rc = sqlite3_step(s->get());
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(s->get(), 0);
    return std::string(text ? reinterpret_cast<const char*>(text) : "");
  }
  if (rc == SQLITE_DONE) return std::string();
  return Failure(error_of(db, rc));
}

}  // namespace

Result<void> settle_journal_mode(sqlite3* db, const Result<std::string>& wal_answer) {
  if (wal_answer) {
    // Compared after lowering, so "WAL" and "Wal" count, but "wal2" does not and goes to the
    // warning.
    if (text::ascii_lower(*wal_answer) == "wal") return exec(db, "PRAGMA synchronous='NORMAL'");
    warn({kTarget, "journal_mode=WAL did not take; keeping synchronous=FULL", "mode", *wal_answer});
    return {};
  }
  // The failure is told apart only by its message, case-insensitively: "xx LOCKING PROTOCOL yy"
  // matches, while "file is not a database" does not and fails the open.
  std::string message = text::ascii_lower(wal_answer.error().detail);
  if (message.find("locking protocol") == std::string::npos && message.find("disk i/o error") == std::string::npos)
    return Failure(wal_answer.error());
  warn({kTarget, "SQLite refused WAL (network filesystem?); data.db is running on the slower journal_mode=DELETE fallback",
        "error", wal_answer.error().detail});
  return exec(db, "PRAGMA journal_mode='DELETE'");
}

Result<std::shared_ptr<SqliteBackend>> SqliteBackend::open(const std::filesystem::path& path) {
  const std::string& native = path.native();
  // A path the kernel would refuse is refused before any directory is made for it.
  if (native.size() >= PATH_MAX) return Failure(DataError::io(ENAMETOOLONG));
  // A URI ("file:...", which SQLite opens itself) names no directory to make.
  const bool uri = native.starts_with("file:");
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && !uri) {
    // Checked before create_directories, so a parent with an embedded NUL is refused as EINVAL
    // rather than cut short.
    if (parent.native().find('\0') != std::string::npos) return Failure(DataError::io(EINVAL));
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Failure(DataError::io(ec.value()));
  }
  // c_str() would end the name at the first NUL, so such a path gets SQLite's cannot-open error
  // instead of opening a shorter name.
  if (native.find('\0') != std::string::npos)
    return Failure(DataError::sqlite(SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN)));

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(native.c_str(), &raw, kOpenFlags, nullptr);
  // Owned before rc is checked, so a handle SQLite returns along with a failure is still closed;
  // error_of reads that handle's message.
  Connection conn(raw);
  if (rc != SQLITE_OK) return Failure(error_of(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);

  if (auto r = settle_journal_mode(raw, pragma_answer(raw, "PRAGMA journal_mode='WAL'")); !r) return Failure(r.error());
  if (auto r = create_registry(raw); !r) return Failure(r.error());
  return std::make_shared<SqliteBackend>(std::move(conn));
}

Result<IngestReport> SqliteBackend::ingest_csv(const std::filesystem::path& csv_path, std::string_view table) {
  // Held for the whole ingest, so no other operation on this backend runs statements in between.
  std::lock_guard<std::mutex> hold(lock_);
  return ingest::ingest_csv(conn_.get(), csv_path, table);
}

Result<TableSummary> SqliteBackend::summarize(std::string_view table) {
  std::lock_guard<std::mutex> hold(lock_);
  return summary::summarize(conn_.get(), table);
}

Result<QueryResult> SqliteBackend::query(std::string_view sql, std::uint64_t row_cap, const Interrupted& interrupted) {
  std::lock_guard<std::mutex> hold(lock_);
  return run_query(conn_.get(), sql, row_cap, interrupted);
}

}  // namespace dorv_data::store::sqlite
