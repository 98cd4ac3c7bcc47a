/*
 * Loads libcurl at run time with dlopen, fills a CurlApi table with the address of every libcurl
 * function the HTTP client calls, then runs curl's global initialisation. curl_api() keeps the
 * table in a function-local static, so concurrent first calls wait on a single load and later
 * calls return the same table.
 */
#include "dorv-inference/src/http/curl_api.hpp"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace dorv_inference::http {
namespace {

template <class F>
void bind(void* lib, F& slot, const char* name) {
  // A missing symbol throws, so the load fails as a whole and no slot is left null.
  void* p = dlsym(lib, name);
  if (p == nullptr) throw std::runtime_error(std::string("libcurl lacks ") + name);
  slot = reinterpret_cast<F>(p);
}

CurlApi load() {
  // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps libcurl's symbols out of the
  // global namespace.
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) throw std::runtime_error(std::string("cannot load libcurl: ") + dlerror());
  CurlApi api{};
  bind(lib, api.global_init, "curl_global_init");
  bind(lib, api.multi_init, "curl_multi_init");
  bind(lib, api.multi_setopt, "curl_multi_setopt");
  bind(lib, api.multi_socket_action, "curl_multi_socket_action");
  bind(lib, api.multi_info_read, "curl_multi_info_read");
  bind(lib, api.multi_add_handle, "curl_multi_add_handle");
  bind(lib, api.multi_remove_handle, "curl_multi_remove_handle");
  bind(lib, api.multi_cleanup, "curl_multi_cleanup");
  bind(lib, api.easy_init, "curl_easy_init");
  bind(lib, api.easy_setopt, "curl_easy_setopt");
  bind(lib, api.easy_getinfo, "curl_easy_getinfo");
  bind(lib, api.easy_cleanup, "curl_easy_cleanup");
  bind(lib, api.easy_strerror, "curl_easy_strerror");
  bind(lib, api.slist_append, "curl_slist_append");
  bind(lib, api.slist_free_all, "curl_slist_free_all");
  // Global initialisation runs only after every symbol has been bound.
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl could not be initialised");
  return api;
}

}  // namespace

const CurlApi& curl_api() {
  static const CurlApi api = load();  // a failed load is retried by the next call
  return api;
}

}  // namespace dorv_inference::http
