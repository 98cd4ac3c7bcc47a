// Column summaries: row count, per-column null and distinct counts and, for numeric columns,
// descriptive statistics (sample standard deviation, quartiles by linear interpolation).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorv-data/src/data_error.hpp"
#include "dorv-data/src/dtype.hpp"

namespace dorv_data {

struct DescribeStats {
  std::uint64_t count = 0;
  double mean = 0.0, std = 0.0, min = 0.0, q25 = 0.0, q50 = 0.0, q75 = 0.0, max = 0.0;
};

struct ColumnSummary {
  std::string name;
  Dtype dtype = Dtype::text;
  std::uint64_t null_count = 0;
  std::uint64_t distinct_count = 0;
  std::optional<DescribeStats> describe;  // present exactly for integer and real columns
};

struct TableSummary {
  std::string table;  // as the caller passed it
  std::uint64_t row_count = 0;
  std::vector<ColumnSummary> columns;
};

namespace summary {

// The dtype of a declared column type, by prefix (not SQLite's affinity rules): INT… is integer,
// REA…, FLOA…, DOUB… are real, everything else (BIGINT, NUMERIC, none) is text.
Dtype dtype_from_declared(std::string_view declared);

// Statistics of values in ascending order; all zero for no values.
DescribeStats describe(std::span<const double> ascending);

// Summarises one table or view of `db`.
Result<TableSummary> summarize(sqlite3* db, std::string_view table);

}  // namespace summary
}  // namespace dorv_data
