// eval.CaseScorecard and eval.Scorecard.
#include "dorv-eval/src/python/classes.hpp"

namespace dorv_eval::python {

namespace {

using pyffi::Ref;
using pyffi::Result;

Result<Ref> results_list(const std::vector<EvalResult>& results) {
  // PyList_New makes a list whose slots start empty for PyList_SET_ITEM to fill. If allocation
  // fails it returns null, and pyffi::fetch reports the pending Python error.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(results.size())));
  if (!list) return pyffi::fetch();
  for (std::size_t i = 0; i < results.size(); ++i) {
    auto item = eval_result_class().wrap(results[i]);
    // A failed wrap returns its error at once, and the partly filled list is released with its
    // Ref.
    if (!item) return item;
    // PyList_SET_ITEM takes over the item's reference, so the Ref is released rather than left to
    // drop it a second time.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item->release());
  }
  return list;
}

// ---- CaseScorecard

Result<CaseScorecard> make_case(std::string_view case_name, std::vector<EvalResult> results) {
  // The results are taken by value and moved in, so the vector is not copied again.
  return CaseScorecard{std::string(case_name), std::move(results)};
}
Result<Ref> case_name(const CaseScorecard& c) { return pyffi::str(c.case_name); }
// Each read builds a fresh list, so appending to the returned list leaves the card's results
// unchanged.
Result<Ref> results(const CaseScorecard& c) { return results_list(c.results); }
Result<Ref> case_all_passed(const CaseScorecard& c) { return pyffi::boolean(c.all_passed()); }
Result<Ref> mean_score(const CaseScorecard& c) { return pyffi::f64(c.mean_score()); }

// ---- Scorecard

Result<Ref> push(pyffi::Exclusive<Scorecard> s, std::string_view case_name, std::vector<EvalResult> results) {
  // Duplicate case names are not merged: each push appends its own entry, in call order.
  s->push(CaseScorecard{std::string(case_name), std::move(results)});
  return pyffi::none();
}
Result<Ref> cases(pyffi::Shared<Scorecard> s) {
  std::vector<std::string> names;
  // Only the names are returned, in push order, and a name pushed twice appears twice.
  for (const CaseScorecard& c : s->cases) names.push_back(c.case_name);
  return pyffi::str_list(names);
}
Result<Ref> all_passed(pyffi::Shared<Scorecard> s) { return pyffi::boolean(s->all_passed()); }
Result<Ref> render_table(pyffi::Shared<Scorecard> s) { return pyffi::str(s->table()); }

// A property read under the scorecard's shared access.
Result<Ref> cases_property(PyObject* self) {
  // A property read does not go through the declared-method machinery, so the shared access is
  // taken here by hand before the Shared view is built.
  auto guard = pyffi::Object<Scorecard>::of(self)->access.shared();
  if (!guard) return pyffi::Unexpected(std::move(guard.error()));
  return cases(pyffi::Shared<Scorecard>(pyffi::Object<Scorecard>::of(self)->value));
}

PyObject* cases_getter(PyObject* self, void*) noexcept {
  // The getter is noexcept and returns a raw PyObject*, so the read runs inside pyffi::guarded.
  return pyffi::guarded([&]() -> Result<Ref> { return cases_property(self); });
}

}  // namespace

pyffi::Class<CaseScorecard>& case_scorecard_class() {
  static pyffi::Class<CaseScorecard> cls({
      .name = "dorv_agent._dorv_agent.eval.CaseScorecard",
      .constructor = pyffi::constructor<"CaseScorecard(case_name, results)", make_case>(),
      .items =
          {
              pyffi::method<"CaseScorecard", "all_passed($self)", case_all_passed>(),
              pyffi::method<"CaseScorecard", "mean_score($self)", mean_score>(),
          },
      .properties =
          {
              pyffi::property<case_name>("case_name"),
              pyffi::property<results>("results"),
          },
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
  });
  return cls;
}

pyffi::Class<Scorecard>& scorecard_class() {
  static pyffi::Class<Scorecard> cls({
      .name = "dorv_agent._dorv_agent.eval.Scorecard",
      .constructor = pyffi::default_constructor<Scorecard, "Scorecard()">(),
      .items =
          {
              pyffi::method<"Scorecard", "push($self, case_name, results)", push>(),
              pyffi::method<"Scorecard", "all_passed($self)", all_passed>(),
              pyffi::method<"Scorecard", "render_table($self)", render_table>(
                  "The scorecard as a text table. The native scorecard names this operation\n"
                  "`table`; the Python name stays `render_table`."),
          },
      .properties = {PyGetSetDef{"cases", &cases_getter, nullptr, nullptr, nullptr}},
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
  });
  return cls;
}

}  // namespace dorv_eval::python
