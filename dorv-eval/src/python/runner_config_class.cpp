// eval.RunnerConfig: the builders change the object they are called on, under its exclusive
// access (taken before the argument is converted, as for every declared method), and return that
// same object; attribute reads take shared access.
#include <filesystem>

#include "dorv-eval/src/python/classes.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_eval::python {

namespace {

using pyffi::Ref;
using pyffi::Result;

// The path's native form is stored as it is, and every other field keeps its default: a 60 s time
// limit, coder mode off, and no mock endpoint or model override.
Result<RunnerConfig> make(const std::filesystem::path& worker_bin) {
  RunnerConfig c;
  c.worker_bin = worker_bin.native();
  return c;
}

// Takes the object's exclusive access, then converts the argument (as a declared parameter
// `name` of type T would be), runs `change` with it and returns the object. A failed conversion
// changes nothing.
template <class T, class F>
Result<Ref> build(PyObject* self, PyObject* arg, const char* name, F&& change) {
  auto guard = pyffi::Object<RunnerConfig>::of(self)->access.exclusive();
  // If the access cannot be granted, its error is returned and the argument is never converted.
  if (!guard) return pyffi::Unexpected(std::move(guard.error()));
  auto value = pyffi::Converter<T>::convert(arg, name);
  if (!value) return pyffi::Unexpected(std::move(value.error()));
  // The change runs while the guard is still held; the guard is released only when this function
  // returns.
  change(pyffi::Object<RunnerConfig>::of(self)->value, *value);
  // Returning the same object lets calls chain, as in
  // config.with_model("m").with_timeout_ms(1500), with both changes landing on one RunnerConfig.
  return Ref::borrow(self);
}

Result<Ref> with_mock_endpoint(PyObject* self, PyObject* url) {
  // The lambda copies the text into an owned std::string, so the view is not kept beyond the call.
  return build<std::string_view>(self, url, "url",
                                 [](RunnerConfig& c, std::string_view v) { c.mock_endpoint = std::string(v); });
}
Result<Ref> with_model(PyObject* self, PyObject* model) {
  return build<std::string_view>(self, model, "model",
                                 [](RunnerConfig& c, std::string_view v) { c.model_override = std::string(v); });
}
Result<Ref> with_timeout_ms(PyObject* self, PyObject* timeout_ms) {
  // The milliseconds are split into seconds and nanoseconds. For example, 1500 stores timeout_secs
  // 1 and timeout_nanos 500000000, and timeout_ms() reads it back as 1500.
  return build<std::uint64_t>(self, timeout_ms, "timeout_ms",
                              [](RunnerConfig& c, std::uint64_t v) { c.set_timeout_ms(v); });
}
Result<Ref> with_coder_mode(PyObject* self, PyObject* on) {
  return build<bool>(self, on, "on", [](RunnerConfig& c, bool v) { c.coder_mode = v; });
}

// An attribute read under shared access.
template <Result<Ref> (*Read)(const RunnerConfig&)>
PyObject* shared_getter(PyObject* self, void*) noexcept {
  // The getter is noexcept and must return a raw PyObject*, so the locked read runs inside
  // pyffi::guarded.
  return pyffi::guarded([&]() -> Result<Ref> {
    auto guard = pyffi::Object<RunnerConfig>::of(self)->access.shared();
    if (!guard) return pyffi::Unexpected(std::move(guard.error()));
    return Read(pyffi::Object<RunnerConfig>::of(self)->value);
  });
}

// An absent value reads as None; a present one, even an empty string, reads as a str.
Result<Ref> optional_text(const std::optional<std::string>& v) { return v ? pyffi::str(*v) : Result<Ref>(pyffi::none()); }
// worker_bin holds file-system bytes that need not be valid UTF-8, so it is read through
// utf8_lossy. A path with invalid bytes does not read back byte for byte.
Result<Ref> worker_bin(const RunnerConfig& c) { return pyffi::str(text::utf8_lossy(c.worker_bin)); }
Result<Ref> mock_endpoint(const RunnerConfig& c) { return optional_text(c.mock_endpoint); }
Result<Ref> model_override(const RunnerConfig& c) { return optional_text(c.model_override); }
// The value is rebuilt from seconds and nanoseconds, so a value set through with_timeout_ms reads
// back unchanged.
Result<Ref> timeout_ms(const RunnerConfig& c) { return pyffi::u64(c.timeout_ms()); }
Result<Ref> coder_mode(const RunnerConfig& c) { return pyffi::boolean(c.coder_mode); }

// With a null setter, each attribute is read-only from Python, and changes go only through the
// with_ builders.
PyGetSetDef attribute(const char* name, ::getter f) { return PyGetSetDef{name, f, nullptr, nullptr, nullptr}; }

}  // namespace

pyffi::Class<RunnerConfig>& runner_config_class() {
  // The function-local static is built on the first call, and every later call returns that same
  // class object.
  static pyffi::Class<RunnerConfig> cls({
      .name = "dorv_agent._dorv_agent.eval.RunnerConfig",
      .constructor = pyffi::constructor<"RunnerConfig(worker_bin)", make>(),
      .items =
          {
              pyffi::method<"RunnerConfig", "with_mock_endpoint($self, url)", with_mock_endpoint>(),
              pyffi::method<"RunnerConfig", "with_model($self, model)", with_model>(),
              pyffi::method<"RunnerConfig", "with_timeout_ms($self, timeout_ms)", with_timeout_ms>(),
              pyffi::method<"RunnerConfig", "with_coder_mode($self, on)", with_coder_mode>(),
          },
      .properties =
          {
              attribute("worker_bin", &shared_getter<worker_bin>),
              attribute("mock_endpoint", &shared_getter<mock_endpoint>),
              attribute("model_override", &shared_getter<model_override>),
              attribute("timeout_ms", &shared_getter<timeout_ms>),
              attribute("coder_mode", &shared_getter<coder_mode>),
          },
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
  });
  return cls;
}

}  // namespace dorv_eval::python
