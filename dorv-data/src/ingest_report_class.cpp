/*
 * Defines the Python class that exposes an IngestReport read-only, with getters for table, row
 * count, source and columns, plus a repr. The columns getter builds a new Python list on every
 * access and wraps each ColumnInfo through the ColumnInfo class object. The class object is
 * created on the first call to ingest_report_class and reused after that.
 */
#include "dorv-data/src/ingest_report_class.hpp"

#include <fmt/format.h>

#include "dorv-data/src/column_info_class.hpp"

namespace dorv_data::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;

Result<Ref> table(const IngestReport& r) { return pyffi::str(r.table); }
Result<Ref> row_count(const IngestReport& r) { return pyffi::u64(r.row_count); }

Result<Ref> columns(const IngestReport& r) {
  // PyList_New makes a list of the given length with empty slots. A null result means Python has
  // set an error, which fetch returns.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(r.columns.size())));
  if (!list) return pyffi::fetch();
  for (std::size_t i = 0; i < r.columns.size(); ++i) {
    auto item = column_info_class().wrap(r.columns[i]);
    // A failed wrap is returned as the property's error, and the remaining slots are not filled.
    if (!item) return item;
    // PyList_SET_ITEM takes over the reference, so release hands ownership to the list without an
    // extra increment.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item->release());
  }
  return list;
}

// A report with no recorded source gives Python None.
Result<Ref> source(const IngestReport& r) { return r.source ? pyffi::str(*r.source) : Result<Ref>(pyffi::none()); }

Result<Ref> repr(const IngestReport& r) {
  // The repr shows the number of columns, not the columns themselves, e.g. IngestReport(table='t',
  // row_count=3, columns=2).
  return pyffi::str(
      fmt::format("IngestReport(table='{}', row_count={}, columns={})", r.table, r.row_count, r.columns.size()));
}

}  // namespace

pyffi::Class<IngestReport>& ingest_report_class() {
  // A function-local static, built once on the first call.
  static pyffi::Class<IngestReport> cls({
      .name = "dorv_agent._dorv_agent.data.IngestReport",
      .doc = "What [`load_csv_to_sqlite`] did: the table it (re)created plus the inferred\n"
             "per-column schema. Mirrors [`IngestReport`]; frozen because ingest reports\n"
             "are immutable facts.",
      .properties =
          {
              pyffi::property<table>("table", "The table the CSV was loaded into (dropped + recreated)."),
              pyffi::property<row_count>("row_count", "Number of data rows inserted (header excluded)."),
              pyffi::property<columns>("columns", "One [`PyColumnInfo`] per CSV column, in header order."),
              pyffi::property<source>("source", "The recorded source path (display form), if any."),
          },
      .slots = {pyffi::repr<repr>()},
  });
  return cls;
}

}  // namespace dorv_data::python_module
