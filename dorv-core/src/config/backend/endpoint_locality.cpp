/*
 * Decides whether a host or endpoint is local. normalise_owned_suffixes builds the operator's
 * suffix list and publishes it through an atomic pointer that is set at most once and never freed,
 * so host_is_local can read it with an acquire load and no lock. host_is_local lower-cases the
 * host, tests fixed names and IP literals, then single labels, IPv6 ranges and the owned suffixes.
 * endpoint_host_is_local parses a URL and judges its host.
 */
#include "dorv-core/src/config/backend/endpoint_locality.hpp"

#include <arpa/inet.h>
#include <utf8proc.h>

#include <array>
#include <atomic>
#include <cstring>

#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"
#include "platform/url/url.hpp"

namespace dorv_core::config::backend {
namespace {

// Set once, never freed: readers take no lock.
std::atomic<const std::vector<std::string>*> g_owned_suffixes{nullptr};

// Decodes UTF-8 one code point at a time, with decode advancing `i`, and re-encodes each
// lower-cased code point.
std::string lower_unicode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = text::decode(s, i);
    if (c == 0x130) {  // the one code point whose full lower-case form is two code points
      out += "i\xCC\x87";
      continue;
    }
    text::encode(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  }
  return out;
}

std::optional<std::array<unsigned char, 4>> ipv4(const std::string& h) {
  std::array<unsigned char, 4> a{};
  if (h.size() > 15 || inet_pton(AF_INET, h.c_str(), a.data()) != 1) return std::nullopt;
  return a;
}

std::optional<std::array<unsigned char, 16>> ipv6(const std::string& h) {
  std::array<unsigned char, 16> a{};
  if (inet_pton(AF_INET6, h.c_str(), a.data()) != 1) return std::nullopt;
  return a;
}

}  // namespace

void normalise_owned_suffixes(std::vector<std::string> suffixes) {
  auto* list = new std::vector<std::string>();
  for (const std::string& entry : suffixes) {
    std::string s = lower_unicode(text::trim(entry));
    if (s.empty()) continue;
    // The same IDNA mapping as URL hosts get, so that a suffix written in Unicode matches the
    // ASCII form an endpoint's host is judged in; a suffix that is no valid host is dropped.
    std::string_view labels = s;
    // The leading dot is dropped for parsing and added back afterwards, so "corp.example" and
    // ".corp.example" give the same entry.
    if (labels.starts_with('.')) labels.remove_prefix(1);
    if (labels.empty()) {
      list->push_back(".");
      continue;
    }
    auto ascii = url::parse_host(labels, true);
    if (!ascii) continue;
    list->push_back("." + *ascii);
  }
  const std::vector<std::string>* expected = nullptr;
  // Only the first list is kept; a later call loses the exchange and deletes its own list.
  if (!g_owned_suffixes.compare_exchange_strong(expected, list)) delete list;
}

// Brackets are stripped from both ends, so "[::1]" is judged as "::1".
bool host_is_local(std::string_view host) {
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  const std::string h = lower_unicode(host);
  if (h == "localhost" || h == "0.0.0.0") return true;
  // Parsed before the IPv4 branch because the range test further down needs it too.
  auto v6 = ipv6(h);
  if (auto a = ipv4(h)) {
    auto [o1, o2, o3, o4] = *a;
    if (o1 == 10 || o1 == 127 || (o1 == 172 && o2 >= 16 && o2 <= 31) || (o1 == 192 && o2 == 168) ||
        (o1 == 169 && o2 == 254) || (o1 == 0 && o2 == 0 && o3 == 0 && o4 == 0))
      return true;
  } else if (v6) {
    static constexpr std::array<unsigned char, 16> kAny{}, kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (*v6 == kAny || *v6 == kLoopback) return true;
  } else {
    for (std::string_view suffix : {".localhost", ".local", ".lan", ".lab", ".internal", ".home.arpa", ".test"})
      if (std::string_view(h).ends_with(suffix)) return true;
  }
  // Reached only when no earlier test returned. An empty host counts as local, and so does a name
  // with neither a dot nor a colon, such as "gpu-box".
  if (h.empty()) return true;
  if (h.find('.') == std::string::npos && h.find(':') == std::string::npos) return true;
  if (v6) {
    unsigned group = (*v6)[0] << 8 | (*v6)[1];
    if ((group & 0xfe00) == 0xfc00 || (group & 0xffc0) == 0xfe80) return true;
  }
  // Owned suffixes begin with ".", so "gpu.corp.example" matches ".corp.example" but
  // "corp.example" itself does not.
  if (const auto* owned = g_owned_suffixes.load(std::memory_order_acquire))
    for (const std::string& s : *owned)
      if (std::string_view(h).ends_with(s)) return true;
  return false;
}

bool endpoint_host_is_local(std::optional<std::string_view> endpoint) {
  if (!endpoint) return false;
  auto u = url::parse(*endpoint);
  if (!u || !u->host) return false;
  return host_is_local(*u->host);
}

}  // namespace dorv_core::config::backend
