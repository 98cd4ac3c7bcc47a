/*
 * Reads the proxy variables from the environment into a ProxySettings for each scheme, letting
 * all_proxy stand in where a scheme has none.
 */
#include <cstdlib>
#include <string_view>

#include "dorv-inference/src/http/request.hpp"

namespace dorv_inference::http {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// A set lower-case variable decides, even when empty (empty: no proxy).
std::string proxy_for(const char* lower, const char* upper, bool ignore_upper) {
  // getenv tells unset from empty, so a lower-case variable set to "" hides the upper-case one.
  if (std::getenv(lower) != nullptr) return env(lower);
  return ignore_upper ? std::string() : env(upper);
}

}  // namespace

ProxySettings proxies_from_environment() {
  const bool cgi = std::getenv("REQUEST_METHOD") != nullptr;
  ProxySettings p;
  std::string all = proxy_for("all_proxy", "ALL_PROXY", false);
  p.http = proxy_for("http_proxy", "HTTP_PROXY", cgi);
  p.https = proxy_for("https_proxy", "HTTPS_PROXY", false);
  // An empty result falls back to all_proxy, so http_proxy="" with ALL_PROXY=p gives p.
  if (p.http.empty()) p.http = all;
  if (p.https.empty()) p.https = all;
  p.no_proxy = proxy_for("no_proxy", "NO_PROXY", false);
  return p;
}

}  // namespace dorv_inference::http
