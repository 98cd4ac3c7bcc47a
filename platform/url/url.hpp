// platform/url — absolute URLs parsed and written by the WHATWG URL Standard.
//
// Guarantees:
//  * parsing follows the standard's basic URL parser without a base URL: leading and trailing C0
//    controls and spaces are stripped, tabs and newlines removed, the scheme lower-cased, and
//    special schemes (http, https, ws, wss, ftp, file) get their authority, host and path rules;
//  * hosts of special schemes are percent-decoded, mapped to ASCII by UTS #46 (non-transitional,
//    through libidn2), checked for forbidden code points and read as IPv4 when they end in a
//    number (decimal, octal and hexadecimal parts, as the standard allows); IPv6 hosts are
//    written compressed inside brackets; other schemes keep an opaque, percent-encoded host;
//  * `href` is the standard's serialisation, so parse(href) gives the same URL again.
// Validation errors that the standard does not treat as failures are not reported.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url {

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  // The serialised host ("example.com", "127.0.0.1", "[::1]", an opaque host, or "" for an
  // empty host); absent when the URL has none.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  // Either an opaque path (`opaque_path`) or a list of segments.
  bool has_opaque_path = false;
  std::string opaque_path;
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  // The whole URL as the standard serialises it.
  std::string href() const;
};

// Why a text is not an absolute URL (short texts of this library).
struct Error {
  std::string message;
};

std::expected<Url, Error> parse(std::string_view input);

// The host parser alone: `special` selects the rules of special schemes. The result is the
// serialised host.
std::expected<std::string, Error> parse_host(std::string_view input, bool special);

// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace url
