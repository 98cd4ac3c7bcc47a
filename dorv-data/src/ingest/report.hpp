// What an ingest did: the table it (re)created and the inferred schema.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dorv-data/src/dtype.hpp"

namespace dorv_data {

struct ColumnInfo {
  std::string name;  // the header field, verbatim
  Dtype dtype = Dtype::integer;
  std::uint64_t null_count = 0;  // empty cells, stored as NULL
};

struct IngestReport {
  std::string table;  // as the caller passed it
  std::vector<ColumnInfo> columns;
  std::optional<std::string> source;  // display form of the CSV path
  std::uint64_t row_count = 0;        // data rows inserted (header excluded)
};

}  // namespace dorv_data
