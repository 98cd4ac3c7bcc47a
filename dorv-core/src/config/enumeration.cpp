/*
 * Looks words up in an enumeration's word table. match accepts any listed word, aliases included,
 * and on a miss reports the whole expected list. word_of returns the primary word.
 */
#include "dorv-core/src/config/enumeration.hpp"

namespace dorv_core::config {

std::vector<std::string_view> EnumSpec::expected() const {
  std::vector<std::string_view> out;
  out.reserve(words.size());
  for (const Word& w : words) out.push_back(w.text);
  return out;
}

Read<std::uint8_t> EnumSpec::match(std::string_view word) const {
  for (const Word& w : words)
    if (w.text.size() == word.size() && w.text == word) return w.variant;
  return Fail(unknown_variant(word, expected()));
}

std::string_view EnumSpec::word_of(std::uint8_t variant) const {
  for (const Word& w : words)
    if (w.variant == variant && w.primary) return w.text;
  // An empty view when no word for the variant is marked primary.
  return {};
}

}  // namespace dorv_core::config
