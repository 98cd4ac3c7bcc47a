// Tokens that tell one holder of the configuration lock, and one temporary file, from every
// other: "{pid}-{nanoseconds since the epoch}-{n}", n from one process-wide counter, so two
// tokens made in the same nanosecond by one process still differ.
#pragma once

#include <string>

namespace dorv_core::config {

std::string make_config_token();

}  // namespace dorv_core::config
