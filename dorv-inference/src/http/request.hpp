// The requests of the HTTP client and the proxy settings they carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorv_inference::http {

// Proxies for one request, read from the environment on the caller's thread at the call.
struct ProxySettings {
  std::string http;      // proxy URL for http requests; empty: none
  std::string https;     // proxy URL for https requests; empty: none
  std::string no_proxy;  // hosts that bypass the proxies, curl's comma-separated form
};

// The proxy variables as Python's own lookup reads them: for each scheme the lower-case
// `{scheme}_proxy` wins over the upper-case one; an empty value counts as unset; `all_proxy`
// serves a scheme without its own; upper-case HTTP_PROXY is ignored while REQUEST_METHOD is set
// (a CGI request's "Proxy:" header would otherwise choose it).
ProxySettings proxies_from_environment();

struct Request {
  std::string method;  // "GET" or "POST"
  std::string url;
  // Extra header lines, "Name: value" each.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent as is
  ProxySettings proxy;
};

// The response head as the caller sees it: the final status (redirects followed).
struct Head {
  long status = 0;
  std::string content_type;  // empty when the response has none
};

// Responses are collected in memory; a body longer than this fails its read.
inline constexpr std::uint64_t kMaxBodyBytes = 64ull * 1024 * 1024;

}  // namespace dorv_inference::http
