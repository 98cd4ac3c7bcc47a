/*
 * Converts between vectors of router::Tier and Python: to a new list of the shared Tier objects,
 * and back from a sequence argument.
 */
#include "dorv-core/src/python/config_values.hpp"

#include "dorv-core/src/python/tier_class.hpp"

namespace dorv_core::python {

pyffi::Result<pyffi::Ref> tier_list(const std::vector<router::Tier>& tiers) {
  pyffi::Ref list = pyffi::Ref::steal(PyList_New(static_cast<Py_ssize_t>(tiers.size())));
  if (!list) return pyffi::fetch();
  for (std::size_t i = 0; i < tiers.size(); ++i) {
    auto t = tier_object(tiers[i]);
    // The first Tier object that cannot be made ends the conversion with its error.
    if (!t) return std::unexpected(std::move(t.error()));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), t->release());
  }
  return list;
}

pyffi::Result<std::vector<router::Tier>> tier_sequence_arg(PyObject* obj, const char* name) {
  return pyffi::sequence_arg<router::Tier>(obj, name, [](PyObject* item) -> pyffi::Result<router::Tier> {
    // Each item must be a Tier object. The name is null here, since the sequence argument's name
    // is already known to sequence_arg, and the first bad item fails the whole conversion.
    auto t = expect_tier(item, nullptr);
    if (!t) return std::unexpected(std::move(t.error()));
    return tier_value(*t);
  });
}

}  // namespace dorv_core::python
