#include "platform/os/error_text.hpp"

#include <cstring>

#include <fmt/format.h>

namespace os {

std::string error_text(int number) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in `buf`.
  const char* text = strerror_r(number, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, number);
}

}  // namespace os
