/*
 * Reads one file for tools.read. The opened descriptor, not the path, is judged for type and size.
 * At most one byte past kReadLimit is read, so a file that grew after fstat shows up as an
 * overlong result. The bytes must be valid UTF-8 before they are returned.
 */
#include "dorv-tools/src/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "platform/os/open_cloexec.hpp"
#include "platform/os/read_bounded.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_tools {
namespace {

ToolsError too_large(std::uint64_t size) {
  return ToolsError{fmt::format("file too large: {} bytes (max {})", size, kReadLimit)};
}

}  // namespace

Result<std::string> read_file(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  auto fd = os::open_cloexec(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return fail_os(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return fail_os(errno);
  if (S_ISDIR(st.st_mode)) return fail_os(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("not a regular file: {}", path));
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kReadLimit) return std::unexpected(too_large(size));
  // Asking for one byte more than the limit is what reveals a file that grew after fstat.
  auto bytes = os::read_bounded(fd->get(), kReadLimit + 1, static_cast<std::size_t>(size));
  if (!bytes) return fail_os(bytes.error());
  if (bytes->size() > kReadLimit) {
    // The file grew while it was read.
    if (::fstat(fd->get(), &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
    // If the fresh size is still within the limit, or fstat fails, the size is raised to
    // kReadLimit + 1, so the message never names an allowed size.
    return std::unexpected(too_large(std::max<std::uint64_t>(size, kReadLimit + 1)));
  }
  if (auto err = text::check_utf8(*bytes)) return fail(fmt::format("file is not valid UTF-8: {}", err->text()));
  return std::move(*bytes);
}

}  // namespace dorv_tools
