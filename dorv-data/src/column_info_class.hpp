// The Python class data.ColumnInfo: one column's inferred schema, made only inside an
// IngestReport.
#pragma once

#include "dorv-data/src/store/sqlite/backend.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_data::python_module {

// The class, its class object created on first use.
pyffi::Class<ColumnInfo>& column_info_class();

}  // namespace dorv_data::python_module
