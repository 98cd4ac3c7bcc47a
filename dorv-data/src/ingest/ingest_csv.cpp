#include "dorv-data/src/ingest/ingest_csv.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "dorv-data/src/ingest/infer.hpp"
#include "dorv-data/src/ingest/quote.hpp"
#include "dorv-data/src/store/sqlite/connection.hpp"
#include "dorv-data/src/store/sqlite/registry.hpp"
#include "platform/csv/csv.hpp"
#include "platform/os/error_text.hpp"
#include "platform/os/open_cloexec.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_data::ingest {

namespace {

using store::sqlite::Statement;
using store::sqlite::error_of;
using store::sqlite::exec;

std::uint64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// Binds one cell by its column's type; an empty cell is NULL.
int bind_cell(sqlite3_stmt* s, int index, Dtype type, std::string_view cell) {
  if (cell.empty()) return sqlite3_bind_null(s, index);
  switch (type) {
    case Dtype::integer:
      return sqlite3_bind_int64(s, index, *parse_integer(cell));
    case Dtype::real:
      return sqlite3_bind_double(s, index, *parse_real(cell));
    case Dtype::text:
      break;
  }
  return store::sqlite::bind_text(s, index, cell);
}

// The CSV file, opened once and read twice.
struct Source {
  os::UniqueFd fd;
  struct stat opened {};

  // Whether the file still has the size and modification time it had when opened.
  bool unchanged() const {
    struct stat now {};
    return ::fstat(fd.get(), &now) == 0 && now.st_size == opened.st_size &&
           now.st_mtim.tv_sec == opened.st_mtim.tv_sec && now.st_mtim.tv_nsec == opened.st_mtim.tv_nsec;
  }
};

DataError changed_error(std::string_view path) {
  return DataError::csv(fmt::format("the file changed while it was read (size or modification time): {}", path));
}

// Opens the file without waiting for a FIFO's writer and without a descriptor leaking into a
// child, and refuses anything but a regular file (a device or a FIFO cannot stall or flood the
// ingest).
Result<Source> open_source(const std::string& path) {
  auto fd = os::open_cloexec(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return Failure(DataError::csv(os::error_text(fd.error())));
  Source src{std::move(*fd)};
  if (::fstat(src.fd.get(), &src.opened) != 0) return Failure(DataError::csv(os::error_text(errno)));
  if (S_ISDIR(src.opened.st_mode)) return Failure(DataError::csv(os::error_text(EISDIR)));
  if (!S_ISREG(src.opened.st_mode)) return Failure(DataError::csv(fmt::format("not a regular file: {}", path)));
  return src;
}

// A stream reader over the whole file from its start. Reading more than the size the file had
// when opened means it grew (or is one of the kernel's pseudo-files, which report no size): the
// read fails then with the changed-file error.
csv::StreamReader pass_reader(const Source& src, std::string_view path) {
  auto offset = std::make_shared<std::uint64_t>(0);
  const auto size = static_cast<std::uint64_t>(src.opened.st_size);
  const int fd = src.fd.get();
  const std::string shown(path);
  return csv::StreamReader([=](char* buffer, std::size_t capacity) -> std::expected<std::size_t, csv::Error> {
    // One byte past the size, to see whether the file ends there.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size + 1 - *offset));
    while (true) {
      ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(*offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(csv::Error{os::error_text(errno)});
      *offset += static_cast<std::uint64_t>(n);
      if (*offset > size) return std::unexpected(csv::Error{changed_error(shown).detail});
      return static_cast<std::size_t>(n);
    }
  });
}

// The statements that replace the table, run inside the caller's transaction: the rows come from
// a second read of the file, which must give the records the first read counted.
Result<void> replace_table(sqlite3* db, const Source& src, const IngestReport& report, std::string_view table,
                           std::string_view path) {
  const std::vector<ColumnInfo>& columns = report.columns;
  const std::string quoted_table = quote_ident(table);
  std::string definitions, names;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::string quoted = quote_ident(columns[i].name);
    if (i > 0) {
      definitions += ", ";
      names += ", ";
    }
    definitions += fmt::format("{} {}", quoted, dtype_sql(columns[i].dtype));
    names += quoted;
  }
  if (auto r = exec(db, fmt::format("DROP TABLE IF EXISTS {}", quoted_table)); !r) return r;
  if (auto r = exec(db, fmt::format("CREATE TABLE {} ({})", quoted_table, definitions)); !r) return r;

  auto insert = Statement::prepare(
      db, fmt::format("INSERT INTO {} ({}) VALUES ({})", quoted_table, names, numbered_placeholders(columns.size())));
  if (!insert) return Failure(std::move(insert.error()));
  sqlite3_stmt* s = insert->get();
  if (!src.unchanged()) return Failure(changed_error(path));
  csv::StreamReader reader = pass_reader(src, path);
  std::uint64_t rows = 0;
  while (true) {
    auto more = reader.next();
    if (!more) return Failure(DataError::csv(std::move(more.error().message)));
    if (!*more) break;
    if (reader.records() == 1) continue;  // the header
    if (reader.size() != columns.size() || ++rows > report.row_count) return Failure(changed_error(path));
    int rc = SQLITE_OK;
    for (std::size_t c = 0; c < columns.size() && rc == SQLITE_OK; ++c) {
      const std::string_view cell = reader.field(c);
      // The types were inferred from the first read; a cell that no longer fits means a change.
      if (!cell.empty() && ((columns[c].dtype == Dtype::integer && !parse_integer(cell)) ||
                            (columns[c].dtype == Dtype::real && !is_real(cell))))
        return Failure(changed_error(path));
      rc = bind_cell(s, static_cast<int>(c + 1), columns[c].dtype, cell);
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return Failure(error_of(db, rc));
    sqlite3_reset(s);
  }
  if (rows != report.row_count || !src.unchanged()) return Failure(changed_error(path));
  if (auto r = store::sqlite::forget_other_spellings(db, table); !r) return r;
  return store::sqlite::record_dataset(db, table, *report.source, report.row_count, now_seconds());
}

}  // namespace

Result<IngestReport> ingest_csv(sqlite3* db, const std::filesystem::path& csv_path, std::string_view table) {
  if (auto r = check_table_name(table); !r) return Failure(r.error());
  const std::string& path = csv_path.native();
  auto src = open_source(path);
  if (!src) return Failure(std::move(src.error()));

  // First read: every record checked, the header's names and each column's type.
  csv::StreamReader reader = pass_reader(*src, path);
  IngestReport report;
  std::vector<ColumnStats> stats;
  std::vector<std::string> names;
  while (true) {
    auto more = reader.next();
    if (!more) return Failure(DataError::csv(std::move(more.error().message)));
    if (!*more) break;
    if (reader.records() == 1) {
      for (std::size_t c = 0; c < reader.size(); ++c) names.emplace_back(reader.field(c));
      stats.resize(reader.size());
      continue;
    }
    for (std::size_t c = 0; c < stats.size(); ++c) stats[c].observe(reader.field(c));
  }
  if (reader.width() == 0) return Failure(DataError::empty_csv());

  report.table = std::string(table);
  report.source = text::utf8_lossy(path);
  report.row_count = reader.records() - 1;
  for (std::size_t c = 0; c < names.size(); ++c)
    report.columns.push_back({std::move(names[c]), stats[c].dtype(), stats[c].null_count});

  // Second read, inside the transaction.
  if (auto r = exec(db, "BEGIN DEFERRED"); !r) return Failure(r.error());
  if (auto r = replace_table(db, *src, report, table, path); !r) {
    (void)exec(db, "ROLLBACK");  // a failed rollback changes nothing further
    return Failure(r.error());
  }
  if (auto r = exec(db, "COMMIT"); !r) {
    (void)exec(db, "ROLLBACK");
    return Failure(r.error());
  }
  return report;
}

}  // namespace dorv_data::ingest
