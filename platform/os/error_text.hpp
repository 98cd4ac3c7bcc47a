// The text of an operating-system error as messages show it.
#pragma once

#include <string>

namespace os {

// "{description} (os error {number})", with the system's description of the error number.
std::string error_text(int number);

}  // namespace os
