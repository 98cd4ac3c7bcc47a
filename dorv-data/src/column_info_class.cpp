/*
 * Defines the Python class that exposes a ColumnInfo read-only. Three property getters turn its
 * name, dtype and null count into Python objects, and a repr formats all three. The class object
 * is built on the first call to column_info_class, and the same static instance is returned after
 * that.
 */
#include "dorv-data/src/column_info_class.hpp"

#include <fmt/format.h>

namespace dorv_data::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;

Result<Ref> name(const ColumnInfo& c) { return pyffi::str(c.name); }
// The dtype goes through dtype_name, so Python sees "integer", "real" or "text".
Result<Ref> dtype(const ColumnInfo& c) { return pyffi::str(dtype_name(c.dtype)); }
Result<Ref> null_count(const ColumnInfo& c) { return pyffi::u64(c.null_count); }

Result<Ref> repr(const ColumnInfo& c) {
  // Example: ColumnInfo(name='age', dtype='integer', null_count=2).
  return pyffi::str(fmt::format("ColumnInfo(name='{}', dtype='{}', null_count={})", c.name, dtype_name(c.dtype),
                                c.null_count));
}

}  // namespace

pyffi::Class<ColumnInfo>& column_info_class() {
  // A function-local static, constructed once on the first call and shared by every caller,
  // including the IngestReport columns getter.
  static pyffi::Class<ColumnInfo> cls({
      .name = "dorv_agent._dorv_agent.data.ColumnInfo",
      .doc = "One column's inferred schema, exposed inside a [`PyIngestReport`].",
      .properties =
          {
              pyffi::property<name>("name", "The literal column name (verbatim from the CSV header)."),
              pyffi::property<dtype>("dtype",
                                     "Inferred SQLite dtype as a lowercase string: `\"integer\"`,\n`\"real\"`, or "
                                     "`\"text\"` (the type's lower-case serialised names)."),
              pyffi::property<null_count>("null_count", "How many cells in this column were empty (stored as `NULL`)."),
          },
      .slots = {pyffi::repr<repr>()},
  });
  return cls;
}

}  // namespace dorv_data::python_module
