/*
 * Exposes router::Classification to Python as an immutable class. Its tier, confidence and reasons
 * properties return the shared Tier object, a float and a list of strings, and it has its own
 * repr.
 */
#include "dorv-core/src/python/classification_class.hpp"

#include <string>

#include <fmt/format.h>

#include "dorv-core/src/python/tier_class.hpp"

namespace dorv_core::python {
namespace {

using pyffi::Ref;
using pyffi::Result;
using router::Classification;

Result<Ref> tier(const Classification& c) { return tier_object(c.tier); }
Result<Ref> confidence(const Classification& c) { return pyffi::f64(c.confidence); }
Result<Ref> reasons(const Classification& c) { return pyffi::str_list(c.reasons); }

// Classification(tier=Review, confidence=0.85, reasons=["review keyword detected"])
Result<Ref> repr(const Classification& c) {
  // The tier is shown by name and the confidence with two decimals, so 0.854 prints as 0.85.
  std::string out = fmt::format("Classification(tier={}, confidence={:.2f}, reasons=[", router::tier_name(c.tier),
                                c.confidence);
  for (std::size_t i = 0; i < c.reasons.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char ch : c.reasons[i]) {
      // Backslash and double quote get a backslash so each reason stays one quoted string: a"b
      // prints as "a\"b". Every other byte, newlines included, is copied as is.
      if (ch == '\\' || ch == '"') out += '\\';
      out += ch;
    }
    out += '"';
  }
  out += "])";
  return pyffi::str(out);
}

}  // namespace

pyffi::Class<Classification>& classification_class() {
  static pyffi::Class<Classification> cls({
      .name = "dorv_agent._dorv_agent.core.Classification",
      .doc = "One classification result from [`PyRouter::classify_detailed`].",
      .properties = {pyffi::property<tier>("tier"), pyffi::property<confidence>("confidence"),
                     pyffi::property<reasons>("reasons")},
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
      .slots = {pyffi::repr<repr>()},
  });
  return cls;
}

}  // namespace dorv_core::python
