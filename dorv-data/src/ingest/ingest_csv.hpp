// CSV ingestion: a whole CSV file into one table with inferred column types.
//
// The file is opened once (non-blocking, close-on-exec; anything but a regular file is refused)
// and read twice, one record at a time, so memory holds a block of the file and not the file. The
// first read checks every record and infers the column types before the database is touched. The
// table is then replaced inside one transaction — drop, create, insert every row of the second
// read through one prepared statement, write its `__datasets` row — so a failure at any step
// leaves the previous table and its registry row as they were. A file whose size or modification
// time changes between or during the reads, or that reads longer than its size, fails with the
// changed-file error.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string_view>

#include "dorv-data/src/data_error.hpp"
#include "dorv-data/src/ingest/report.hpp"

namespace dorv_data::ingest {

Result<IngestReport> ingest_csv(sqlite3* db, const std::filesystem::path& csv_path, std::string_view table);

}  // namespace dorv_data::ingest
