// eval.TestCase and eval.MockResponse.
#include <fmt/format.h>

#include <filesystem>

#include "dorv-eval/src/cases/case_loading.hpp"
#include "dorv-eval/src/python/classes.hpp"
#include "dorv-eval/src/python/debug_text.hpp"
#include "platform/text/ascii_case.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_eval::python {

namespace {

using pyffi::Ref;
using pyffi::Result;

// ---- MockResponse

Result<MockResponse> make_mock_response(std::string_view content) { return MockResponse{std::string(content)}; }
// Builds a new Python str on each access.
Result<Ref> content(const MockResponse& m) { return pyffi::str(m.content); }

// ---- TestCase

Result<Ref> load_dir(PyTypeObject* cls, const std::filesystem::path& dir) {
  // Loader errors become RuntimeError with a "load_dir: " prefix.
  auto c = cases::load_dir(dir.native());
  if (!c) return pyffi::runtime_error(fmt::format("load_dir: {}", c.error()));
  // Built with the class the method was called on, passed as $cls.
  return pyffi::Class<TestCase>::make(cls, std::move(*c));
}

Result<Ref> load_all(PyTypeObject* cls, const std::filesystem::path& cases_dir) {
  auto loaded = cases::load_all(cases_dir.native());
  if (!loaded) return pyffi::runtime_error(fmt::format("load_all: {}", loaded.error()));
  // The list is created at its final size, and every slot is filled below by PyList_SET_ITEM,
  // which takes over the reference released from each item.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(loaded->size())));
  if (!list) return pyffi::fetch();
  for (std::size_t i = 0; i < loaded->size(); ++i) {
    auto item = pyffi::Class<TestCase>::make(cls, std::move((*loaded)[i]));
    // On failure the partly filled list is released through its Ref. A list's unfilled slots are
    // null, and list deallocation tolerates that.
    if (!item) return item;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item->release());
  }
  return list;
}

// A path that is not valid UTF-8 is returned with the invalid bytes replaced.
Result<Ref> default_cases_dir(PyTypeObject*) { return pyffi::str(text::utf8_lossy(cases::default_cases_dir())); }

// One getter per string member, chosen at compile time, so each property reads a fixed field.
template <std::string TestCase::*Member>
Result<Ref> text_of(const TestCase& c) {
  return pyffi::str(c.*Member);
}
template <std::vector<std::string> TestCase::*Member>
Result<Ref> list_of(const TestCase& c) {
  return pyffi::str_list(c.*Member);
}
Result<Ref> expected_output(const TestCase& c) {
  // A case without expected output gives None, while a declared empty output gives "".
  return c.expected_output ? pyffi::str(*c.expected_output) : Result<Ref>(pyffi::none());
}
// Exposes the case's reply as an eval.MockResponse object through the shared class.
Result<Ref> mock_response(const TestCase& c) { return mock_response_class().wrap(c.mock_response); }
Result<Ref> case_dir(const TestCase& c) { return pyffi::str(text::utf8_lossy(c.case_dir)); }

Result<Ref> workspace_fixture(const TestCase& c) {
  // Only appends "workspace" to the case directory. Whether that path exists is not checked.
  return pyffi::str(text::utf8_lossy((std::filesystem::path(c.case_dir) / "workspace").native()));
}

// True for any ASCII casing of "rust", such as "Rust".
Result<Ref> is_rust(const TestCase& c) { return pyffi::boolean(text::equals_ignoring_ascii_case(c.language, "rust")); }

// Name and language go between single quotes unescaped, and evaluator names through debug_text.
// Example: TestCase(name='x', language='python', evaluators=["diff_nonempty", "pattern_match"]).
Result<Ref> test_case_repr(const TestCase& c) {
  std::string evaluators = "[";
  for (std::size_t i = 0; i < c.evaluators.size(); ++i) {
    if (i > 0) evaluators += ", ";
    evaluators += debug_text(c.evaluators[i]);
  }
  evaluators += "]";
  return pyffi::str(fmt::format("TestCase(name='{}', language='{}', evaluators={})", c.name, c.language, evaluators));
}

}  // namespace

pyffi::Class<MockResponse>& mock_response_class() {
  // A function-local static, built on first call, so every caller shares one class object.
  static pyffi::Class<MockResponse> cls({
      .name = "dorv_agent._dorv_agent.eval.MockResponse",
      .constructor = pyffi::constructor<"MockResponse(content)", make_mock_response>(),
      .properties = {pyffi::property<content>("content")},
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
  });
  return cls;
}

pyffi::Class<TestCase>& test_case_class() {
  static pyffi::Class<TestCase> cls({
      .name = "dorv_agent._dorv_agent.eval.TestCase",
      .items =
          {
              pyffi::method<"TestCase", "load_dir($cls, dir)", load_dir>("Load a test case from `dir/case.toml`."),
              pyffi::method<"TestCase", "load_all($cls, cases_dir)", load_all>(
                  "Load every case under `cases_dir/`. Sorted by case name."),
              pyffi::method<"TestCase", "default_cases_dir($cls)", default_cases_dir>(
                  "The conventional cases directory: the package's build-time source directory\n"
                  "followed by `cases`. It exists to match the native interface; in an installed\n"
                  "wheel it points into the build tree and is rarely useful."),
              pyffi::method<"TestCase", "workspace_fixture($self)", workspace_fixture>(),
              pyffi::method<"TestCase", "is_rust($self)", is_rust>(),
          },
      .properties =
          {
              pyffi::property<text_of<&TestCase::name>>("name"),
              pyffi::property<expected_output>(
                  "expected_output", "The `output_matches` expected stdout (#957), if the case declares one."),
              pyffi::property<text_of<&TestCase::description>>("description"),
              pyffi::property<text_of<&TestCase::language>>("language"),
              pyffi::property<text_of<&TestCase::prompt>>("prompt"),
              pyffi::property<list_of<&TestCase::evaluators>>("evaluators"),
              pyffi::property<list_of<&TestCase::expected_patterns>>("expected_patterns"),
              pyffi::property<mock_response>("mock_response"),
              pyffi::property<case_dir>("case_dir"),
          },
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
      .slots = {pyffi::repr<test_case_repr>()},
  });
  return cls;
}

}  // namespace dorv_eval::python

namespace pyffi {

// Any object that is not a TestCase instance gives a TypeError naming the argument. Otherwise the
// stored case is returned by value, so the callee owns a copy.
Result<dorv_eval::TestCase> Converter<dorv_eval::TestCase>::convert(PyObject* obj, const char* name) {
  auto& cls = dorv_eval::python::test_case_class();
  if (!cls.is_instance(obj)) return wrong_type(obj, name, "TestCase");
  return cls.of(obj);
}

}  // namespace pyffi
