// The `data` submodule: IngestReport, ColumnInfo, load_csv_to_sqlite, query, summarize, DataError.
// Every function opens its own store on the path it is given, runs one operation and closes the
// store before it returns; nothing is kept between calls.
#include <Python.h>

#include <filesystem>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "dorv-agent/src/installers.hpp"
#include "dorv-data/src/store/sqlite/backend.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_data::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;

pyffi::LazyException kDataError("_dorv_agent.PyDataError");

Unexpected raise(const DataError& e) { return Unexpected(kDataError.make(e.display())); }

// A path argument: a str, or an object whose __fspath__ gives a str (bytes are refused).
Result<std::filesystem::path> path_arg(PyObject* obj, const char* name) {
  auto bytes = pyffi::path_arg(obj, name);
  if (!bytes) return Unexpected(std::move(bytes.error()));
  return std::filesystem::path(std::move(*bytes));
}

// ------------------------------------------------------------------ ColumnInfo

struct ColumnInfoObject {
  PyObject_HEAD
  ColumnInfo* value;
};

template <class Object>
void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<Object*>(self)->value;
  type->tp_free(self);
  Py_DECREF(type);
}

const ColumnInfo& column_of(PyObject* self) { return *reinterpret_cast<ColumnInfoObject*>(self)->value; }

template <auto Get>
PyObject* getter(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> { return Get(self); });
}

PyGetSetDef kColumnInfoGetters[] = {
    {"name", getter<+[](PyObject* s) { return pyffi::str(column_of(s).name); }>, nullptr,
     "The literal column name (verbatim from the CSV header).", nullptr},
    {"dtype", getter<+[](PyObject* s) { return pyffi::str(dtype_name(column_of(s).dtype)); }>, nullptr,
     "Inferred SQLite dtype as a lowercase string: `\"integer\"`,\n`\"real\"`, or `\"text\"` (the type's lower-case "
     "serialised names).",
     nullptr},
    {"null_count", getter<+[](PyObject* s) { return pyffi::u64(column_of(s).null_count); }>, nullptr,
     "How many cells in this column were empty (stored as `NULL`).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject* column_info_repr(PyObject* self) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> {
    const ColumnInfo& c = column_of(self);
    return pyffi::str(fmt::format("ColumnInfo(name='{}', dtype='{}', null_count={})", c.name, dtype_name(c.dtype), c.null_count));
  });
}

PyType_Slot kColumnInfoSlots[] = {
    {Py_tp_doc, const_cast<char*>("One column's inferred schema, exposed inside a [`PyIngestReport`].")},
    {Py_tp_getset, kColumnInfoGetters},
    {Py_tp_repr, reinterpret_cast<void*>(&column_info_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<ColumnInfoObject>)},
    {0, nullptr},
};
PyType_Spec kColumnInfoSpec = {"dorv_agent._dorv_agent.data.ColumnInfo", sizeof(ColumnInfoObject), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, kColumnInfoSlots};
pyffi::LazyType kColumnInfoType(&kColumnInfoSpec);

// A new object of a class without a constructor, holding `value`.
template <class Object, class T>
Result<Ref> wrap(pyffi::LazyType& lazy, T value) {
  Result<PyObject*> type = lazy.get();
  if (!type) return Unexpected(std::move(type.error()));
  auto* t = reinterpret_cast<PyTypeObject*>(*type);
  Ref obj = Ref::steal(t->tp_alloc(t, 0));
  if (!obj) return pyffi::fetch();
  reinterpret_cast<Object*>(obj.get())->value = new T(std::move(value));
  return obj;
}

// ------------------------------------------------------------------ IngestReport

struct IngestReportObject {
  PyObject_HEAD
  IngestReport* value;
};

const IngestReport& report_of(PyObject* self) { return *reinterpret_cast<IngestReportObject*>(self)->value; }

Result<Ref> report_columns(PyObject* self) {
  const IngestReport& r = report_of(self);
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(r.columns.size())));
  if (!list) return pyffi::fetch();
  for (std::size_t i = 0; i < r.columns.size(); ++i) {
    auto item = wrap<ColumnInfoObject>(kColumnInfoType, r.columns[i]);
    if (!item) return item;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item->release());
  }
  return list;
}

PyGetSetDef kIngestReportGetters[] = {
    {"table", getter<+[](PyObject* s) { return pyffi::str(report_of(s).table); }>, nullptr,
     "The table the CSV was loaded into (dropped + recreated).", nullptr},
    {"row_count", getter<+[](PyObject* s) { return pyffi::u64(report_of(s).row_count); }>, nullptr,
     "Number of data rows inserted (header excluded).", nullptr},
    {"columns", getter<&report_columns>, nullptr, "One [`PyColumnInfo`] per CSV column, in header order.", nullptr},
    {"source", getter<+[](PyObject* s) -> Result<Ref> {
       const auto& src = report_of(s).source;
       return src ? pyffi::str(*src) : Result<Ref>(pyffi::none());
     }>,
     nullptr, "The recorded source path (display form), if any.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject* ingest_report_repr(PyObject* self) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> {
    const IngestReport& r = report_of(self);
    return pyffi::str(fmt::format("IngestReport(table='{}', row_count={}, columns={})", r.table, r.row_count, r.columns.size()));
  });
}

PyType_Slot kIngestReportSlots[] = {
    {Py_tp_doc, const_cast<char*>("What [`load_csv_to_sqlite`] did: the table it (re)created plus the inferred\n"
                                  "per-column schema. Mirrors [`IngestReport`]; frozen because ingest reports\n"
                                  "are immutable facts.")},
    {Py_tp_getset, kIngestReportGetters},
    {Py_tp_repr, reinterpret_cast<void*>(&ingest_report_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<IngestReportObject>)},
    {0, nullptr},
};
PyType_Spec kIngestReportSpec = {"dorv_agent._dorv_agent.data.IngestReport", sizeof(IngestReportObject), 0,
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, kIngestReportSlots};
pyffi::LazyType kIngestReportType(&kIngestReportSpec);

// ------------------------------------------------------------------ functions

using store::sqlite::SqliteBackend;

Result<std::shared_ptr<SqliteBackend>> open_store(const std::filesystem::path& db_path) {
  auto store = SqliteBackend::open(db_path);
  if (!store) return raise(store.error());
  return std::move(*store);
}

constexpr pyffi::Signature kLoadSig{nullptr, "load_csv_to_sqlite", {"csv_path", "db_path", "table"}, 3};
Result<Ref> load_csv_to_sqlite(PyObject*, const pyffi::Slots& a) {
  auto csv_path = path_arg(a[0], "csv_path");
  if (!csv_path) return Unexpected(std::move(csv_path.error()));
  auto db_path = path_arg(a[1], "db_path");
  if (!db_path) return Unexpected(std::move(db_path.error()));
  auto table = pyffi::str_arg(a[2], "table");
  if (!table) return Unexpected(std::move(table.error()));
  auto store = open_store(*db_path);
  if (!store) return Unexpected(std::move(store.error()));
  auto report = (*store)->ingest_csv(*csv_path, *table);
  if (!report) return raise(report.error());
  return wrap<IngestReportObject>(kIngestReportType, std::move(*report));
}

Result<Ref> cell_object(const Cell& cell) {
  switch (cell.index()) {
    case 1:
      return pyffi::i64(std::get<std::int64_t>(cell));
    case 2:
      return pyffi::f64(std::get<double>(cell));
    case 3:
      return pyffi::str(std::get<std::string>(cell));
    default:
      return pyffi::none();
  }
}

constexpr pyffi::Signature kQuerySig{nullptr, "query", {"db_path", "sql", "row_cap"}, 2};
Result<Ref> query(PyObject*, const pyffi::Slots& a) {
  auto db_path = path_arg(a[0], "db_path");
  if (!db_path) return Unexpected(std::move(db_path.error()));
  auto sql = pyffi::str_arg(a[1], "sql");
  if (!sql) return Unexpected(std::move(sql.error()));
  std::uint64_t row_cap = DEFAULT_ROW_CAP;
  if (a[2] != nullptr && a[2] != Py_None) {
    auto cap = pyffi::u64_arg(a[2], "row_cap");
    if (!cap) return Unexpected(std::move(cap.error()));
    row_cap = *cap;
  }
  auto store = open_store(*db_path);
  if (!store) return Unexpected(std::move(store.error()));
  // Ctrl-C while the statement runs: the interpreter lock is held throughout (the call never
  // releases it), so the progress handler may run Python's signal handlers; a handler that raises
  // (KeyboardInterrupt) stops the statement and its exception is the call's.
  bool signalled = false;
  auto result = (*store)->query(*sql, row_cap, [&signalled] {
    if (!signalled && PyErr_CheckSignals() < 0) signalled = true;
    return signalled;
  });
  if (signalled) return pyffi::fetch();
  if (!result) return raise(result.error());
  store->reset();  // the connection closes before the rows are converted

  std::vector<Ref> keys;
  for (const std::string& name : result->columns) {
    auto key = pyffi::str(name);
    if (!key) return key;
    keys.push_back(std::move(*key));
  }
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(result->rows.size())));
  if (!list) return pyffi::fetch();
  for (std::size_t r = 0; r < result->rows.size(); ++r) {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return pyffi::fetch();
    for (std::size_t c = 0; c < keys.size(); ++c) {
      auto value = cell_object(result->rows[r][c]);
      if (!value) return value;
      if (PyDict_SetItem(dict.get(), keys[c].get(), value->get()) < 0) return pyffi::fetch();
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(r), dict.release());
  }
  return list;
}

// Builds a dict from (key, value) pairs in order.
Result<Ref> dict_of(std::initializer_list<std::pair<const char*, Result<Ref>>> items) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return pyffi::fetch();
  for (const auto& [key, value] : items) {
    if (!value) return Unexpected(value.error());
    if (PyDict_SetItemString(dict.get(), key, value->get()) < 0) return pyffi::fetch();
  }
  return dict;
}

Result<Ref> describe_dict(const DescribeStats& d) {
  return dict_of({{"count", pyffi::u64(d.count)},
                  {"mean", pyffi::f64(d.mean)},
                  {"std", pyffi::f64(d.std)},
                  {"min", pyffi::f64(d.min)},
                  {"q25", pyffi::f64(d.q25)},
                  {"q50", pyffi::f64(d.q50)},
                  {"q75", pyffi::f64(d.q75)},
                  {"max", pyffi::f64(d.max)}});
}

Result<Ref> column_dict(const ColumnSummary& c) {
  auto dict = dict_of({{"name", pyffi::str(c.name)},
                       {"dtype", pyffi::str(dtype_name(c.dtype))},
                       {"null_count", pyffi::u64(c.null_count)},
                       {"distinct_count", pyffi::u64(c.distinct_count)}});
  if (!dict || !c.describe) return dict;
  auto describe = describe_dict(*c.describe);
  if (!describe) return describe;
  if (PyDict_SetItemString(dict->get(), "describe", describe->get()) < 0) return pyffi::fetch();
  return dict;
}

constexpr pyffi::Signature kSummarizeSig{nullptr, "summarize", {"db_path", "table"}, 2};
Result<Ref> summarize(PyObject*, const pyffi::Slots& a) {
  auto db_path = path_arg(a[0], "db_path");
  if (!db_path) return Unexpected(std::move(db_path.error()));
  auto table = pyffi::str_arg(a[1], "table");
  if (!table) return Unexpected(std::move(table.error()));
  auto store = open_store(*db_path);
  if (!store) return Unexpected(std::move(store.error()));
  auto summary = (*store)->summarize(*table);
  if (!summary) return raise(summary.error());
  store->reset();

  Ref columns = Ref::steal(PyList_New(static_cast<Py_ssize_t>(summary->columns.size())));
  if (!columns) return pyffi::fetch();
  for (std::size_t i = 0; i < summary->columns.size(); ++i) {
    auto col = column_dict(summary->columns[i]);
    if (!col) return col;
    PyList_SET_ITEM(columns.get(), static_cast<Py_ssize_t>(i), col->release());
  }
  return dict_of({{"table", pyffi::str(summary->table)},
                  {"row_count", pyffi::u64(summary->row_count)},
                  {"columns", Result<Ref>(std::move(columns))}});
}

PyMethodDef kFunctions[] = {
    pyffi::method<kLoadSig, &load_csv_to_sqlite>(
        "load_csv_to_sqlite(csv_path, db_path, table)\n--\n\n"
        "Load `csv_path` into `table` of the on-disk SQLite database at `db_path`,\n"
        "dropping and recreating the table. Returns the [`PyIngestReport`].\n\n"
        "Thin wrapper over [`SqliteBackend::open`] + [`DataStore::ingest_csv`]; all\n"
        "dtype inference and identifier safety live in `dorv-data` (step 21.1)."),
    pyffi::method<kQuerySig, &query>(
        "query(db_path, sql, row_cap=None)\n--\n\n"
        "Run `sql` against the database at `db_path` and return up to `row_cap` rows\n"
        "(default [`DEFAULT_ROW_CAP`]) as a Python `list[dict]` \xE2\x80\x94 one dict per row,\n"
        "keyed by column name.\n\n"
        "Cell values map honestly: SQL `NULL` \xE2\x86\x92 `None`, `INTEGER` \xE2\x86\x92 `int`,\n"
        "`REAL` \xE2\x86\x92 `float`, `TEXT`/`BLOB` \xE2\x86\x92 `str`. The int\xE2\x86\x94" "float distinction is\n"
        "preserved (an integer never widens to a Python `float`). A `0`/`1` produced\n"
        "by a SQL boolean expression is an `INTEGER` in SQLite and so surfaces as an\n"
        "`int`; genuine Python `bool` only appears if the underlying JSON value is a\n"
        "JSON boolean.\n\n"
        "The engine's honest `truncated` flag is not surfaced here (this helper hands\n"
        "the notebook the rows directly); use the MCP `sql_query` tool when the\n"
        "truncation signal matters."),
    pyffi::method<kSummarizeSig, &summarize>(
        "summarize(db_path, table)\n--\n\n"
        "Compute schema + per-column statistics for `table` in the database at\n"
        "`db_path`, returned as a Python `dict`.\n\n"
        "Shape: `{\"table\": str, \"row_count\": int, \"columns\": [ {col}, \xE2\x80\xA6 ]}` where\n"
        "each `{col}` carries `name`, `dtype`, `null_count`, `distinct_count`, and \xE2\x80\x94\n"
        "for numeric columns only \xE2\x80\x94 a nested `describe` dict with pandas-faithful\n"
        "`count` / `mean` / `std` / `min` / `q25` / `q50` / `q75` / `max`. A `TEXT`\n"
        "column has no `describe` key.\n\n"
        "Thin wrapper over [`DataStore::summarize`]; the statistics themselves are\n"
        "computed (and pinned against pandas) in `dorv-data` (step 21.1)."),
};

}  // namespace

pyffi::Result<void> install(PyObject* module) {
  auto data = pyffi::new_module("data");
  if (!data) return Unexpected(std::move(data.error()));
  for (pyffi::LazyType* lazy : {&kIngestReportType, &kColumnInfoType}) {
    Result<PyObject*> type = lazy->get();
    if (!type) return Unexpected(std::move(type.error()));
    const char* name = reinterpret_cast<PyTypeObject*>(*type)->tp_name;
    const char* dot = std::strrchr(name, '.');
    if (auto r = pyffi::add_name(data->get(), dot ? dot + 1 : name, *type); !r) return r;
  }
  for (PyMethodDef& def : kFunctions)
    if (auto r = pyffi::add_function(data->get(), &def); !r) return r;
  Result<PyObject*> error = kDataError.get();
  if (!error) return Unexpected(std::move(error.error()));
  if (auto r = pyffi::add_name(data->get(), "DataError", *error); !r) return r;
  return pyffi::add_submodule(module, data->get());
}

}  // namespace dorv_data::python_module
