// The libcurl functions the HTTP client uses, loaded on first use. Linking libcurl directly would
// load it (and its TLS and directory libraries, whose constructors read the environment) when the
// extension is imported; loading it with the runtime keeps import free of both.
#pragma once

#include <curl/curl.h>

namespace dorv_inference::http {

struct CurlApi {
  CURLcode (*global_init)(long flags);
  CURLM* (*multi_init)();
  CURLMcode (*multi_setopt)(CURLM* multi, CURLMoption option, ...);
  CURLMcode (*multi_socket_action)(CURLM* multi, curl_socket_t fd, int bits, int* running);
  CURLMsg* (*multi_info_read)(CURLM* multi, int* left);
  CURLMcode (*multi_add_handle)(CURLM* multi, CURL* easy);
  CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* easy);
  CURLMcode (*multi_cleanup)(CURLM* multi);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...);
  CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...);
  void (*easy_cleanup)(CURL* easy);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

// The loaded functions; the first call loads libcurl and initialises it (throws
// std::runtime_error when the library cannot be loaded).
const CurlApi& curl_api();

}  // namespace dorv_inference::http
