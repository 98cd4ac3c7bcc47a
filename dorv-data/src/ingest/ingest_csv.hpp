// CSV ingestion: a whole CSV file into one table with inferred column types.
//
// The file is read and checked completely before the database is touched. The table is then
// replaced inside one transaction — drop, create, insert every row through one prepared
// statement, write its `__datasets` row — so a failure at any step leaves the previous table and
// its registry row as they were.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string_view>

#include "dorv-data/src/data_error.hpp"
#include "dorv-data/src/ingest/report.hpp"

namespace dorv_data::ingest {

Result<IngestReport> ingest_csv(sqlite3* db, const std::filesystem::path& csv_path, std::string_view table);

}  // namespace dorv_data::ingest
