/*
 * Checks run_query's row cap and truncated flag on a three-row table. It also checks that a
 * statement without columns returns none, that duplicate column names are kept, and that a
 * placeholder is refused.
 */
#include <gtest/gtest.h>

#include "dorv-data/src/store/sqlite/connection.hpp"
#include "dorv-data/src/store/sqlite/query.hpp"

namespace {

using namespace dorv_data::store::sqlite;

TEST(DataQueryCap, TruncatedFlag) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  Connection db(raw);
  ASSERT_TRUE(exec(raw, "CREATE TABLE t (i INTEGER)").has_value());
  ASSERT_TRUE(exec(raw, "INSERT INTO t VALUES (1), (2), (3)").has_value());
  struct Case {
    const char* sql;
    std::uint64_t cap;
    std::size_t rows;
    bool truncated;
  } cases[] = {
      {"SELECT i FROM t", 0, 0, true},     {"SELECT i FROM t", 2, 2, true},
      {"SELECT i FROM t", 3, 3, false},    {"SELECT i FROM t", 4, 3, false},
      {"SELECT i FROM t WHERE 0", 0, 0, false},
      {"INSERT INTO t VALUES (4)", 0, 0, false},
  };
  // Cap 0 is truncated only when a row exists: the WHERE 0 query has none, and the INSERT has no
  // columns, so it is never truncated.
  for (const auto& c : cases) {
    auto r = run_query(raw, c.sql, c.cap);
    ASSERT_TRUE(r.has_value()) << c.sql;
    EXPECT_EQ(r->rows.size(), c.rows) << c.sql << " cap " << c.cap;
    EXPECT_EQ(r->row_count, c.rows);
    EXPECT_EQ(r->truncated, c.truncated) << c.sql << " cap " << c.cap;
  }
  auto insert = run_query(raw, "INSERT INTO t VALUES (5)", 10);
  ASSERT_TRUE(insert.has_value());
  EXPECT_TRUE(insert->columns.empty());
  auto all = run_query(raw, "SELECT i, i AS i FROM t", 10);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->columns, (std::vector<std::string>{"i", "i"}));
  // Five rows: the three first ones, plus 4 and 5 added by the earlier INSERTs.
  EXPECT_EQ(all->rows.size(), 5u);
  auto param = run_query(raw, "SELECT ?1", 10);
  ASSERT_FALSE(param.has_value());
  EXPECT_EQ(param.error().display(), "sqlite error: wrong number of parameters passed to query: got 0, needed 1");
}

}  // namespace
