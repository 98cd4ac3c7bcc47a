// SqliteBackend: one SQLite connection to one database file, the only place the data tools touch
// a database.
//
// Opening prepares the database: parent directories are created, write-ahead logging is asked for
// (with synchronous=NORMAL when granted, and journal_mode=DELETE when the file system refuses
// it), and the registry table `__datasets` is made sure to exist. Each store operation holds the
// backend's lock from its first statement to its last; SQLite's own connection mutex is off.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "dorv-data/src/data_error.hpp"
#include "dorv-data/src/data_store.hpp"
#include "dorv-data/src/store/sqlite/connection.hpp"
#include "dorv-data/src/store/sqlite/query.hpp"

namespace dorv_data::store::sqlite {

inline constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);
inline constexpr int kBusyTimeoutMs = 5000;

class SqliteBackend final : public DataStore {
 public:
  // Opens (creating) the database at `path`, making its missing parent directories first unless
  // the path is a URI ("file:..."); a path longer than the system accepts fails before anything.
  static Result<std::shared_ptr<SqliteBackend>> open(const std::filesystem::path& path);

  Result<IngestReport> ingest_csv(const std::filesystem::path& csv_path, std::string_view table) override;
  Result<TableSummary> summarize(std::string_view table) override;
  // `interrupted` (when given) is asked every few thousand engine steps whether to stop; the query
  // then fails with SQLite's interrupt error.
  Result<QueryResult> query(std::string_view sql, std::uint64_t row_cap, const Interrupted& interrupted = {});

  explicit SqliteBackend(Connection c) : conn_(std::move(c)) {}

 private:
  std::mutex lock_;
  Connection conn_;
};

// The journal-mode step of open, given the answer (or failure) of PRAGMA journal_mode='WAL':
// "wal" → synchronous=NORMAL; another answer → a warning, nothing changed; a "locking protocol"
// or "disk I/O error" failure → a warning and journal_mode=DELETE; any other failure is returned.
Result<void> settle_journal_mode(sqlite3* db, const Result<std::string>& wal_answer);

}  // namespace dorv_data::store::sqlite
