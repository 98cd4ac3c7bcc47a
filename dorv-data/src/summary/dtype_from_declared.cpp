/*
 * Maps a declared SQLite column type to a Dtype by its leading letters, after lossy UTF-8
 * decoding, white-space trimming and ASCII upper-casing.
 */
#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"

#include "dorv-data/src/summary/summary.hpp"

namespace dorv_data::summary {

namespace {

bool starts_with(std::string_view upper, std::string_view prefix) { return upper.substr(0, prefix.size()) == prefix; }

}  // namespace

Dtype dtype_from_declared(std::string_view declared) {
  std::string upper(text::trim(text::utf8_lossy(declared)));
  if (upper.empty()) return Dtype::text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Names shorter than three bytes, such as "IN", can match no prefix.
  if (upper.size() < 3) return Dtype::text;
  if (starts_with(upper, "INT")) return Dtype::integer;
  if (starts_with(upper, "REA")) return Dtype::real;
  // A three-byte name could only be INT or REA, both tested above, while FLOA and DOUB need four
  // bytes.
  if (upper.size() == 3) return Dtype::text;
  if (starts_with(upper, "FLOA") || starts_with(upper, "DOUB")) return Dtype::real;
  return Dtype::text;
}

}  // namespace dorv_data::summary
