/*
 * Builds the found part of type and value errors: a debug-quoted string, an integer whose width is
 * noted only when a document literal needs 128 bits, a float in TOML display form, or a boolean
 * word.
 */
#include "dorv-core/src/config/found.hpp"

#include <fmt/format.h>

#include "platform/text/debug_quote.hpp"

namespace dorv_core::config {

std::string found_string(std::string_view text) { return "string " + text::debug_quoted(text); }

std::string found_integer(const toml::Integer& n) {
  // Only the I128 and U128 fits carry a suffix; every other fit prints bare, so -5 gives integer
  // `-5`.
  switch (n.fit) {
    case toml::IntegerFit::I128: return fmt::format("integer `{}` as i128", n.decimal());
    case toml::IntegerFit::U128: return fmt::format("integer `{}` as u128", n.decimal());
    default: return fmt::format("integer `{}`", n.decimal());
  }
}

std::string found_integer(std::int64_t n) { return fmt::format("integer `{}`", n); }

std::string found_float(double v) { return fmt::format("floating point `{}`", toml::float_display(v)); }

std::string found_boolean(bool b) { return fmt::format("boolean `{}`", b ? "true" : "false"); }

}  // namespace dorv_core::config
