// The run-time parts of declarations: documentation texts, default values of absent arguments,
// and the ordering of class items declared in several places.
#include <algorithm>
#include <deque>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "platform/pyffi/pyffi.hpp"

namespace pyffi {

namespace detail {

const char* documentation(std::string_view signature, const char* doc) {
  static std::mutex mutex;
  static std::deque<std::string> texts;  // never shrinks: method tables point into it
  std::lock_guard lock(mutex);
  return texts.emplace_back(fmt::format("{}\n--\n\n{}", signature, doc == nullptr ? "" : doc)).c_str();
}

Result<Ref> default_object(const Default& d) {
  switch (d.kind) {
    case Default::None:
      return none();
    case Default::True:
      return boolean(true);
    case Default::False:
      return boolean(false);
    case Default::Int:
      return i64(d.integer);
    case Default::Str:
      return str(d.text);
    case Default::Required:
      break;
  }
  panic("a required argument is absent after matching");
}

}  // namespace detail

std::vector<PyMethodDef> in_order(std::span<const std::string_view> order,
                                  std::initializer_list<std::span<const PyMethodDef>> groups) {
  std::vector<PyMethodDef> table;
  for (std::string_view name : order)
    for (std::span<const PyMethodDef> group : groups)
      for (const PyMethodDef& def : group)
        if (name == def.ml_name) table.push_back(def);
  for (std::span<const PyMethodDef> group : groups)
    for (const PyMethodDef& def : group)
      if (std::find(order.begin(), order.end(), def.ml_name) == order.end())
        panic(fmt::format("class item `{}` has no place in the item order", def.ml_name));
  return table;
}

}  // namespace pyffi
