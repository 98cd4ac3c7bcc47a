// The `data` submodule: IngestReport, ColumnInfo, load_csv_to_sqlite, query, summarize, DataError.
// Every function opens its own store on the path it is given, runs one operation and closes the
// store before it returns; nothing is kept between calls.
#include "dorv-data/src/python_module.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "dorv-data/src/column_info_class.hpp"
#include "dorv-data/src/ingest_report_class.hpp"
#include "dorv-data/src/store/sqlite/backend.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_data::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;

// The Python exception type that each DataError turns into; raise() builds its instances, and
// install() adds this same object to the module as DataError, so Python code can catch it by that
// name.
pyffi::LazyException kDataError("_dorv_agent.PyDataError");

// Returns a failed Result with a pending Python exception whose message is the error's display()
// text, for example "no such table: `T`".
Unexpected raise(const DataError& e) { return Unexpected(kDataError.make(e.display())); }

using store::sqlite::SqliteBackend;

// Opening makes missing parent directories and settles the journal mode, so a bad path or a file
// SQLite refuses fails here, as DataError, before any work is done.
Result<std::shared_ptr<SqliteBackend>> open_store(const std::filesystem::path& db_path) {
  auto store = SqliteBackend::open(db_path);
  if (!store) return raise(store.error());
  return std::move(*store);
}

// One call, one connection: the store opened here is dropped when the function returns, after the
// report has been moved into a new IngestReport object.
Result<Ref> load_csv_to_sqlite(const std::filesystem::path& csv_path, const std::filesystem::path& db_path,
                               std::string_view table) {
  auto store = open_store(db_path);
  if (!store) return Unexpected(std::move(store.error()));
  auto report = (*store)->ingest_csv(csv_path, table);
  if (!report) return raise(report.error());
  return ingest_report_class().wrap(std::move(*report));
}

// Dispatches on the variant index, which follows the order in Cell: 1 is an integer, 2 a double, 3
// text. Index 0 becomes None; it covers SQL NULL and also non-finite floats, which the query layer
// already turned into null.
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

// Without row_cap the cap is DEFAULT_ROW_CAP (100000 rows); only the result's columns and rows are
// read here.
Result<Ref> query(const std::filesystem::path& db_path, std::string_view sql, std::optional<std::uint64_t> row_cap) {
  auto store = open_store(db_path);
  if (!store) return Unexpected(std::move(store.error()));
  // Ctrl-C while the statement runs: the interpreter lock is held throughout (the call never
  // releases it), so the progress handler may run Python's signal handlers; a handler that raises
  // (KeyboardInterrupt) stops the statement and its exception is the call's.
  bool signalled = false;
  // Once a signal handler has raised, the flag stays set, so every later progress call answers
  // true without running the handlers again, and SQLite keeps being told to stop.
  auto result = (*store)->query(sql, row_cap.value_or(DEFAULT_ROW_CAP), [&signalled] {
    if (!signalled && PyErr_CheckSignals() < 0) signalled = true;
    return signalled;
  });
  // Checked before the result: the statement then failed with SQLite's interrupt error, but the
  // caller gets the pending Python exception, usually KeyboardInterrupt, instead.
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
      // PyDict_SetItem keeps its own references. Duplicate column names share one key, so for
      // "SELECT i, i AS i" each dict has a single key i holding the second column's value.
      if (PyDict_SetItem(dict.get(), keys[c].get(), value->get()) < 0) return pyffi::fetch();
    }
    // PyList_SET_ITEM takes over the reference without a check, so release() stops the Ref from
    // dropping it too.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(r), dict.release());
  }
  return list;
}

// Builds a dict from (key, value) pairs in order.
Result<Ref> dict_of(std::initializer_list<std::pair<const char*, Result<Ref>>> items) {
  // All values are built before dict_of runs, as its arguments; the first failed one in list order
  // becomes the error, and the partly filled dict is dropped.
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
  // A failed dict and a column without describe statistics both return here, so only columns that
  // have statistics get the nested describe key.
  if (!dict || !c.describe) return dict;
  auto describe = describe_dict(*c.describe);
  if (!describe) return describe;
  if (PyDict_SetItemString(dict->get(), "describe", describe->get()) < 0) return pyffi::fetch();
  return dict;
}

Result<Ref> summarize(const std::filesystem::path& db_path, std::string_view table) {
  auto store = open_store(db_path);
  if (!store) return Unexpected(std::move(store.error()));
  auto summary = (*store)->summarize(table);
  if (!summary) return raise(summary.error());
  // As in query, the connection is closed before the summary is turned into Python objects.
  store->reset();

  Ref columns = Ref::steal(PyList_New(static_cast<Py_ssize_t>(summary->columns.size())));
  if (!columns) return pyffi::fetch();
  for (std::size_t i = 0; i < summary->columns.size(); ++i) {
    auto col = column_dict(summary->columns[i]);
    if (!col) return col;
    PyList_SET_ITEM(columns.get(), static_cast<Py_ssize_t>(i), col->release());
  }
  // columns is already built, so it is wrapped as a successful Result to fit dict_of's pairs.
  return dict_of({{"table", pyffi::str(summary->table)},
                  {"row_count", pyffi::u64(summary->row_count)},
                  {"columns", Result<Ref>(std::move(columns))}});
}

// Each entry binds a Python signature text to one of the functions above; install() adds them to
// the module in this array's order.
PyMethodDef kFunctions[] = {
    pyffi::function<"load_csv_to_sqlite(csv_path, db_path, table)", load_csv_to_sqlite>(
        "Load `csv_path` into `table` of the on-disk SQLite database at `db_path`,\n"
        "dropping and recreating the table. Returns the [`PyIngestReport`].\n\n"
        "Thin wrapper over [`SqliteBackend::open`] + [`DataStore::ingest_csv`]; all\n"
        "dtype inference and identifier safety live in `dorv-data` (step 21.1)."),
    pyffi::function<"query(db_path, sql, row_cap=None)", query>(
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
    pyffi::function<"summarize(db_path, table)", summarize>(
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

// Each step returns at its first failure; the submodule is attached to module only after all its
// classes, functions and the exception were added.
pyffi::Result<void> install(PyObject* module) {
  auto data = pyffi::new_module("data");
  if (!data) return Unexpected(std::move(data.error()));
  if (auto r = pyffi::add_class(data->get(), "IngestReport", ingest_report_class()); !r) return r;
  if (auto r = pyffi::add_class(data->get(), "ColumnInfo", column_info_class()); !r) return r;
  for (PyMethodDef& def : kFunctions)
    if (auto r = pyffi::add_function(data->get(), &def); !r) return r;
  if (auto r = pyffi::add_exception(data->get(), "DataError", kDataError); !r) return r;
  return pyffi::add_submodule(module, data->get());
}

}  // namespace dorv_data::python_module
