// The registry table `__datasets`: one row per table an ingest created.
//
// Its creation statement is part of the file format (SQLite keeps it in sqlite_master), so its
// spacing is fixed byte for byte.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "dorv-data/src/data_error.hpp"

namespace dorv_data::store::sqlite {

inline constexpr std::string_view kRegistryTable = "__datasets";

inline constexpr std::string_view kRegistryDdl =
    "CREATE TABLE IF NOT EXISTS __datasets (\n"
    "             table_name  TEXT PRIMARY KEY,\n"
    "             source      TEXT,\n"
    "             row_count   INTEGER NOT NULL,\n"
    "             ingested_at INTEGER NOT NULL\n"
    "         )";

inline constexpr std::string_view kRecordDatasetSql =
    "INSERT INTO __datasets (table_name, source, row_count, ingested_at)\n"
    "         VALUES (?1, ?2, ?3, ?4)\n"
    "         ON CONFLICT(table_name) DO UPDATE SET\n"
    "             source = excluded.source,\n"
    "             row_count = excluded.row_count,\n"
    "             ingested_at = excluded.ingested_at";

// Creates the registry table when it is missing.
Result<void> create_registry(sqlite3* db);

// Removes the registry rows of the other spellings of `table`: names that SQLite takes for the
// same table (ASCII letters compared without case) but that differ from it byte for byte. The
// ingest calls it after dropping the table, since those rows then describe a table that is gone.
Result<void> forget_other_spellings(sqlite3* db, std::string_view table);

// Writes or replaces the registry row of `table`.
Result<void> record_dataset(sqlite3* db, std::string_view table, std::optional<std::string_view> source,
                            std::uint64_t row_count, std::uint64_t ingested_at);

}  // namespace dorv_data::store::sqlite
