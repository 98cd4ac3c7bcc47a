// The basic URL parser of the URL Standard for absolute URLs (no base URL, no state override).
#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "platform/url/percent.hpp"
#include "platform/url/url.hpp"

namespace url {
namespace {

enum class State {
  SchemeStart, Scheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority,
  Authority, Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment
};

constexpr char32_t kEof = 0xFFFFFFFF;

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

std::string utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) text::encode(out, c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}
bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

void shorten_path(Url& u) {
  if (u.scheme == "file" && u.path.size() == 1 && u.path[0].size() == 2 &&
      is_alpha(static_cast<unsigned char>(u.path[0][0])) && u.path[0][1] == ':')
    return;
  if (!u.path.empty()) u.path.pop_back();
}

std::unexpected<Error> failure(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::expected<Url, Error> parse(std::string_view raw) {
  if (!text::is_utf8(raw)) return failure("invalid UTF-8");
  std::u32string in;
  for (std::size_t i = 0; i < raw.size();) {
    char32_t c = text::decode(raw, i);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    in += c;
  }
  std::size_t first = 0, last = in.size();
  while (first < last && in[first] <= 0x20) ++first;
  while (last > first && in[last - 1] <= 0x20) --last;
  in = in.substr(first, last - first);

  Url u;
  State state = State::SchemeStart;
  std::u32string buf;
  std::string seg;  // the path segment being built, already percent-encoded
  bool at_seen = false, inside_brackets = false, password_seen = false;
  auto at = [&](std::ptrdiff_t i) { return i >= 0 && static_cast<std::size_t>(i) < in.size() ? in[i] : kEof; };
  // At "?" or "#": starts the empty query or fragment and moves to its state. False otherwise.
  auto start_query_or_fragment = [&](char32_t c) {
    if (c == '?') {
      u.query = "";
      state = State::Query;
    } else if (c == '#') {
      u.fragment = "";
      state = State::Fragment;
    } else {
      return false;
    }
    return true;
  };

  for (std::ptrdiff_t p = 0;; ++p) {
    char32_t c = at(p);
    const bool special = u.is_special();
    const bool slashish = c == '/' || (special && c == '\\');
    switch (state) {
      case State::SchemeStart:
        if (!is_alpha(c)) return failure("relative URL without a base");
        buf += lower(c);
        state = State::Scheme;
        break;
      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buf += lower(c);
        } else if (c == ':') {
          u.scheme = utf8(buf);
          buf.clear();
          if (u.scheme == "file") {
            state = State::File;
          } else if (u.is_special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            u.has_opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          return failure("relative URL without a base");
        }
        break;
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/')
          ++p;
        else
          --p;
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Authority:
        if (c == '@') {
          if (at_seen) buf = U"%40" + buf;
          at_seen = true;
          for (char32_t b : buf) {
            if (b == ':' && !password_seen) {
              password_seen = true;
              continue;
            }
            append_encoded(password_seen ? u.password : u.username, b, EncodeSet::Userinfo);
          }
          buf.clear();
        } else if (c == kEof || slashish || c == '?' || c == '#') {
          if (at_seen && buf.empty()) return failure("missing host");
          p -= static_cast<std::ptrdiff_t>(buf.size()) + 1;
          buf.clear();
          state = State::Host;
        } else {
          buf += c;
        }
        break;
      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buf.empty()) return failure("missing host");
          auto host = parse_host(utf8(buf), special);
          if (!host) return std::unexpected(host.error());
          u.host = std::move(*host);
          buf.clear();
          state = State::Port;
        } else if (c == kEof || slashish || c == '?' || c == '#') {
          --p;
          if (special && buf.empty()) return failure("missing host");
          auto host = parse_host(utf8(buf), special);
          if (!host) return std::unexpected(host.error());
          u.host = std::move(*host);
          buf.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buf += c;
        }
        break;
      case State::Port:
        if (is_digit(c)) {
          buf += c;
        } else if (c == kEof || slashish || c == '?' || c == '#') {
          if (!buf.empty()) {
            std::uint64_t port = 0;
            for (char32_t d : buf) {
              port = port * 10 + (d - '0');
              if (port > 65535) return failure("invalid port");
            }
            if (default_port(u.scheme) == port)
              u.port.reset();
            else
              u.port = static_cast<std::uint16_t>(port);
            buf.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return failure("invalid port");
        }
        break;
      case State::File:
        u.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          std::string b = utf8(buf);
          if (is_drive_letter(b)) {
            state = State::Path;  // the drive letter stays in the buffer and becomes the first segment
            seg = b;
            buf.clear();
          } else if (buf.empty()) {
            u.host = "";
            state = State::PathStart;
          } else {
            auto host = parse_host(b, true);
            if (!host) return std::unexpected(host.error());
            u.host = *host == "localhost" ? "" : std::move(*host);
            buf.clear();
            state = State::PathStart;
          }
        } else {
          buf += c;
        }
        break;
      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (!start_query_or_fragment(c) && c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path:
        if (c == kEof || slashish || c == '?' || c == '#') {
          if (is_double_dot(seg)) {
            shorten_path(u);
            if (!slashish) u.path.emplace_back();
          } else if (is_single_dot(seg) && !slashish) {
            u.path.emplace_back();
          } else if (!is_single_dot(seg)) {
            if (u.scheme == "file" && u.path.empty() && is_drive_letter(seg)) seg[1] = ':';
            u.path.push_back(seg);
          }
          seg.clear();
          start_query_or_fragment(c);
        } else {
          append_encoded(seg, c, EncodeSet::Path);
        }
        break;
      case State::OpaquePath:
        if (!start_query_or_fragment(c) && c != kEof) append_encoded(u.opaque_path, c, EncodeSet::C0Control);
        break;
      case State::Query:
        if (c == '#' || c == kEof) {
          for (char32_t b : buf) append_encoded(*u.query, b, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buf.clear();
          if (c == '#') {
            u.fragment = "";
            state = State::Fragment;
          }
        } else {
          buf += c;
        }
        break;
      case State::Fragment:
        if (c != kEof) append_encoded(*u.fragment, c, EncodeSet::Fragment);
        break;
    }
    if (c == kEof && p >= static_cast<std::ptrdiff_t>(in.size())) break;
  }
  return u;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += fmt::format(":{}", *port);
  }
  if (has_opaque_path) {
    out += opaque_path;
  } else {
    if (!host && path.size() > 1 && path[0].empty()) out += "/.";
    for (const std::string& s : path) out += "/" + s;
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace url
