/*
 * Exposes the tier router to Python as an immutable class whose only state is an optional override
 * tier. `Router()` has no override, and `with_override` stores the native value of a checked Tier
 * argument. Both `classify` and `classify_detailed` call router::classify_prompt with that
 * override. The first returns only the chosen tier, as one of the shared Tier objects. The second
 * wraps the whole classification result.
 */
#include "dorv-core/src/python/router_class.hpp"

#include "dorv-core/src/python/classification_class.hpp"
#include "dorv-core/src/python/tier_class.hpp"
#include "dorv-core/src/router/classify_prompt.hpp"

namespace dorv_core::python {
namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;

// `type` is the class the method was called on. A non-Tier argument fails with a TypeError naming
// "tier" before any router object is made.
Result<Ref> with_override(PyTypeObject* type, PyObject* tier) {
  auto t = expect_tier(tier, "tier");
  if (!t) return Unexpected(std::move(t.error()));
  return pyffi::Class<RouterValue>::make(type, RouterValue{tier_value(*t)});
}

Result<Ref> classify(const RouterValue& r, std::string_view prompt) {
  // tier_object hands back one of the four shared Tier objects, so the result is the same object
  // as the matching class attribute.
  return tier_object(router::classify_prompt(r.override_tier, prompt).tier);
}

Result<Ref> classify_detailed(const RouterValue& r, std::string_view prompt) {
  return classification_class().wrap(router::classify_prompt(r.override_tier, prompt));
}

}  // namespace

// The function-local static builds the class on the first call and returns that same object on
// every later call.
pyffi::Class<RouterValue>& router_class() {
  static pyffi::Class<RouterValue> cls({
      .name = "dorv_agent._dorv_agent.core.Router",
      .constructor = pyffi::default_constructor<RouterValue, "Router()">(
          "Tier router. Construct with `Router()` or `Router.with_override(tier)`."),
      .items = {pyffi::method<"Router", "with_override($cls, tier)", with_override>(
                    "Build a router that always returns `tier` (confidence 1.0)."),
                pyffi::method<"Router", "classify($self, prompt)", classify>("Return just the chosen tier for `prompt`."),
                pyffi::method<"Router", "classify_detailed($self, prompt)", classify_detailed>(
                    "Return the full classification (tier + confidence + reasons).")},
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
  });
  return cls;
}

}  // namespace dorv_core::python
