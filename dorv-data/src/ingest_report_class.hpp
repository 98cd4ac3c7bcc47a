// The Python class data.IngestReport: what load_csv_to_sqlite did, immutable, made only by it.
#pragma once

#include "dorv-data/src/store/sqlite/backend.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_data::python_module {

// The class, its class object created on first use.
pyffi::Class<IngestReport>& ingest_report_class();

}  // namespace dorv_data::python_module
