// Test hook for the URL parser, which Python reaches only through the inference clients.
#include "platform/url/url.hpp"
#include "testhooks/hooks.hpp"

namespace {

// url_href(text: str) -> the serialised URL, or None when the text is not an absolute URL.
PyObject* url_href(PyObject*, PyObject* arg) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(arg, &size);
  if (data == nullptr) return nullptr;
  auto u = url::parse(std::string_view(data, static_cast<std::size_t>(size)));
  if (!u) Py_RETURN_NONE;
  std::string href = u->href();
  return PyUnicode_DecodeUTF8(href.data(), static_cast<Py_ssize_t>(href.size()), "strict");
}

DORV_TESTHOOK("url_href", METH_O, url_href);

}  // namespace
