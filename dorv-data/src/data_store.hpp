// DataStore: the store operations of the data tools, whatever database holds the tables.
#pragma once

#include <filesystem>
#include <string_view>

#include "dorv-data/src/data_error.hpp"
#include "dorv-data/src/ingest/report.hpp"
#include "dorv-data/src/summary/summary.hpp"

namespace dorv_data {

class DataStore {
 public:
  virtual ~DataStore() = default;
  // Loads a CSV file into `table`, replacing it; see ingest/ingest_csv.hpp.
  virtual Result<IngestReport> ingest_csv(const std::filesystem::path& csv_path, std::string_view table) = 0;
  // Describes one table or view.
  virtual Result<TableSummary> summarize(std::string_view table) = 0;
};

}  // namespace dorv_data
