#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "dorv-data/src/diagnostics.hpp"
#include "dorv-data/src/store/sqlite/backend.hpp"
#include "dorv-data/src/store/sqlite/query.hpp"

namespace {

using dorv_data::DataError;
using dorv_data::Result;
using namespace dorv_data::store::sqlite;

// Each warning as (message, "field=value"), cleared when a SinkScope starts.
std::vector<std::pair<std::string, std::string>> g_events;
void record(const dorv_data::WarningEvent& e) {
  g_events.emplace_back(std::string(e.message), std::string(e.field) + "=" + e.value);
}

struct SinkScope {
  // The member initializer runs before the constructor body, so the sink is already swapped when
  // the events are cleared; the destructor puts the previous sink back.
  dorv_data::WarningSink previous = dorv_data::set_warning_sink(&record);
  SinkScope() { g_events.clear(); }
  ~SinkScope() { dorv_data::set_warning_sink(previous); }
};

std::string pragma(sqlite3* db, const char* sql) {
  auto r = run_query(db, sql, 1);
  EXPECT_TRUE(r.has_value());
  if (!r || r->rows.empty()) return "";
  const auto& cell = r->rows[0][0];
  if (auto* s = std::get_if<std::string>(&cell)) return *s;
  return std::to_string(std::get<std::int64_t>(cell));
}

Connection memory_db() {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  return Connection(db);
}

TEST(DataStoreOpen, MemoryDatabaseWarnsThatWalDidNotTake) {
  SinkScope sink;
  // ":memory:" has no parent directory and does not start with "file:", so open goes straight to
  // sqlite3_open_v2.
  auto store = SqliteBackend::open(":memory:");
  ASSERT_TRUE(store.has_value()) << store.error().display();
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].first, "journal_mode=WAL did not take; keeping synchronous=FULL");
  EXPECT_EQ(g_events[0].second, "mode=memory");
  // The registry table is the only table a freshly opened store has.
  auto r = (*store)->query("SELECT name FROM sqlite_master WHERE type = 'table'", 10);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->rows.size(), 1u);
  EXPECT_EQ(std::get<std::string>(r->rows[0][0]), "__datasets");
}

TEST(DataStoreOpen, RefusedWalFallsBackToDeleteForLockingFailures) {
  for (const char* message : {"locking protocol", "Disk I/O error", "xx LOCKING PROTOCOL yy"}) {
    SinkScope sink;
    Connection db = memory_db();
    // The code is SQLITE_PROTOCOL for every message; only the message text decides whether the
    // fallback is taken.
    Result<std::string> refused = std::unexpected(DataError::sqlite(SQLITE_PROTOCOL, message));
    ASSERT_TRUE(settle_journal_mode(db.get(), refused).has_value()) << message;
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].first,
              "SQLite refused WAL (network filesystem?); data.db is running on the slower journal_mode=DELETE fallback");
    EXPECT_EQ(g_events[0].second, std::string("error=") + message);
    // In-memory databases answer "memory" to any mode request, so the pragma ran without failing.
    EXPECT_EQ(pragma(db.get(), "PRAGMA synchronous"), "2");  // FULL, untouched
  }
}

TEST(DataStoreOpen, OtherPragmaFailuresFailTheOpen) {
  SinkScope sink;
  Connection db = memory_db();
  // Neither fallback phrase appears in the message, so the failure comes back unchanged and
  // nothing is warned.
  Result<std::string> refused = std::unexpected(DataError::sqlite(SQLITE_NOTADB, "file is not a database"));
  auto r = settle_journal_mode(db.get(), refused);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "sqlite error: file is not a database");
  EXPECT_TRUE(g_events.empty());
}

TEST(DataStoreOpen, WalAnswerInAnyCaseSetsSynchronousNormal) {
  for (const char* answer : {"wal", "WAL", "Wal"}) {
    SinkScope sink;
    Connection db = memory_db();
    ASSERT_TRUE(settle_journal_mode(db.get(), std::string(answer)).has_value());
    EXPECT_EQ(pragma(db.get(), "PRAGMA synchronous"), "1");  // NORMAL
    EXPECT_TRUE(g_events.empty());
  }
  SinkScope sink;
  Connection db = memory_db();
  // "wal2" lowers to itself and is not "wal", so synchronous stays FULL and the one warning names
  // the mode.
  ASSERT_TRUE(settle_journal_mode(db.get(), std::string("wal2")).has_value());
  EXPECT_EQ(pragma(db.get(), "PRAGMA synchronous"), "2");
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].second, "mode=wal2");
}

TEST(DataQuery, TooBigTextIsRefusedBeforeCompiling) {
  Connection db = memory_db();
  const char small[] = "SELECT 1";
  // Only the length is looked at; the bytes beyond the literal are never read.
  auto r = run_query(db.get(), std::string_view(small, static_cast<std::size_t>(INT_MAX)), 1);
  ASSERT_FALSE(r.has_value());
  // The length check runs before sqlite3_prepare_v2, so the error is SQLITE_TOOBIG with SQLite's
  // standard text.
  EXPECT_EQ(r.error().code, SQLITE_TOOBIG);
  EXPECT_EQ(r.error().display(), "sqlite error: string or blob too big");
  EXPECT_TRUE(run_query(db.get(), std::string_view(small, 8), 1).has_value());
}

TEST(DataQuery, Base64) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {std::string("\x00\xff", 2), "AP8="}, {"\xfb\xff\xbf", "+/+/"}};
  // One, two and three leftover bytes give two '=', one '=' and none; the last case hits indexes
  // 62 and 63, that is '+' and '/'.
  for (const auto& c : cases) EXPECT_EQ(base64(c.in), c.out) << c.in;
}

TEST(DataError, DisplayTexts) {
  EXPECT_EQ(DataError::invalid_identifier("a\"b").display(),
            "invalid SQL identifier `a\"b`: table names may not be empty or contain NUL / double-quote characters");
  EXPECT_EQ(DataError::no_such_table("T").display(), "no such table: `T`");
  EXPECT_EQ(DataError::empty_csv().display(), "empty csv: no header row");
  EXPECT_EQ((DataError{DataError::Kind::InvalidNotebook, "x"}).display(), "invalid notebook: x");
  // The text is the system's message for errno 2, followed by the number.
  EXPECT_EQ(DataError::io(2).display(), "io error: No such file or directory (os error 2)");
  EXPECT_EQ(DataError::csv("m").display(), "csv error: m");
}

}  // namespace
