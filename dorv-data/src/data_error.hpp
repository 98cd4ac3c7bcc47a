// DataError: the one error type of the data tools. Its display text is also the message of the
// Python exception.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace dorv_data {

struct DataError {
  // In this order; each kind's display text is fixed (see display()).
  enum class Kind : std::uint8_t { Sqlite, Csv, Io, InvalidIdentifier, NoSuchTable, EmptyCsv, InvalidNotebook };

  Kind kind;
  // Sqlite: the engine's message; Csv: the reader's message; Io: the system's text;
  // InvalidIdentifier / NoSuchTable: the table name; InvalidNotebook: its text; EmptyCsv: empty.
  std::string detail;
  int code = 0;  // Sqlite: the (extended) result code; Io: the error number

  static DataError sqlite(int code, std::string message) { return {Kind::Sqlite, std::move(message), code}; }
  static DataError csv(std::string message) { return {Kind::Csv, std::move(message)}; }
  static DataError io(int number);
  static DataError invalid_identifier(std::string name) { return {Kind::InvalidIdentifier, std::move(name)}; }
  static DataError no_such_table(std::string name) { return {Kind::NoSuchTable, std::move(name)}; }
  static DataError empty_csv() { return {Kind::EmptyCsv, {}}; }

  std::string display() const;
};

template <class T>
using Result = std::expected<T, DataError>;
using Failure = std::unexpected<DataError>;

}  // namespace dorv_data
