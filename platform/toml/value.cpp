/*
 * Looks up a key in a table's entries by binary search. This relies on the entries being sorted by
 * the byte order of their keys, and returns null when the key is absent.
 */
#include "platform/toml/value.hpp"

#include <algorithm>

namespace toml {
namespace {
template <class E>
E* find_in(std::vector<E>& entries, std::string_view key) {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const E& e, std::string_view k) { return std::string_view(e.key) < k; });
  return it != entries.end() && it->key == key ? &*it : nullptr;
}
}  // namespace

const Entry* Value::find(std::string_view key) const {
  // Casts away const only to share find_in. The result goes back as a const pointer and nothing is
  // modified.
  return find_in(const_cast<std::vector<Entry>&>(entries), key);
}
Entry* Value::find(std::string_view key) { return find_in(entries, key); }

}  // namespace toml
