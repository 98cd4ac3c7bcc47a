// Owned SQLite handles and the mapping of SQLite failures to DataError::Sqlite.
#pragma once

#include <sqlite3.h>

#include <string_view>
#include <utility>

#include "dorv-data/src/data_error.hpp"

namespace dorv_data::store::sqlite {

// The connection's current error (extended code and message) for a failed call that returned `rc`.
DataError error_of(sqlite3* db, int rc);

// An open connection; closed when dropped.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Connection& operator=(Connection&& o) noexcept {
    std::swap(db_, o.db_);
    return *this;
  }
  ~Connection() { sqlite3_close_v2(db_); }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A compiled statement; finalised when dropped.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Statement& operator=(Statement&& o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Statement() { sqlite3_finalize(s_); }
  sqlite3_stmt* get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }

  // Compiles the first statement of `sql` (the rest is ignored). An empty or comment-only text
  // gives an empty Statement.
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

 private:
  sqlite3_stmt* s_ = nullptr;
};

// Binds `text` as TEXT to parameter `index` (an empty text stays an empty text, never NULL).
inline int bind_text(sqlite3_stmt* s, int index, std::string_view text) {
  return sqlite3_bind_text64(s, index, text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// Compiles and runs one statement to its end, ignoring any rows it returns.
Result<void> exec(sqlite3* db, std::string_view sql);

}  // namespace dorv_data::store::sqlite
