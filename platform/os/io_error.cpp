/*
 * Renders an `IoError` as text and tells whether it means a missing file.
 */
#include "platform/os/io_error.hpp"

#include <cerrno>

#include "platform/os/error_text.hpp"

namespace os {

std::string IoError::text() const { return code != 0 ? error_text(code) : message; }

bool IoError::not_found() const { return code == ENOENT; }

}  // namespace os
