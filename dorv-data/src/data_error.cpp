/*
 * Builds DataError values and their display text. Each kind indexes a format string in kDisplay,
 * and detail is substituted into that string.
 */
#include "dorv-data/src/data_error.hpp"

#include <fmt/format.h>

#include "platform/os/error_text.hpp"

namespace dorv_data {

namespace {
// Display texts by kind, in the kinds' order; "{}" takes `detail`.
constexpr const char* kDisplay[] = {
    "sqlite error: {}",
    "csv error: {}",
    "io error: {}",
    "invalid SQL identifier `{}`: table names may not be empty or contain NUL / double-quote characters",
    "no such table: `{}`",
    "empty csv: no header row",
    "invalid notebook: {}",
};
}  // namespace

// The detail takes the system's text for the error number, and code keeps the number itself.
DataError DataError::io(int number) { return {Kind::Io, os::error_text(number), number}; }

std::string DataError::display() const {
  // The format must go through fmt::runtime because the string is picked at run time. kDisplay
  // must stay in Kind's order. For EmptyCsv the string has no "{}", so detail is ignored.
  return fmt::format(fmt::runtime(kDisplay[static_cast<std::size_t>(kind)]), detail);
}

}  // namespace dorv_data
