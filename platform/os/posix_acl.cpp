#include "platform/os/posix_acl.hpp"

#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace os {
namespace {

constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kHeader = 4;
constexpr std::size_t kEntry = 8;

enum Tag : std::uint16_t { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20 };

// Little-endian unsigned value of `n` bytes at `at`.
std::uint32_t little(std::string_view bytes, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

AccessAcl decode(std::string_view value) {
  if (value.size() < kHeader || (value.size() - kHeader) % kEntry != 0) return AccessAcl::Unreadable;
  if (little(value, 0, 4) != kVersion) return AccessAcl::Unreadable;
  int user_obj = 0, group_obj = 0, other = 0, mask = 0;
  bool named = false;
  for (std::size_t at = kHeader; at < value.size(); at += kEntry) {
    switch (little(value, at, 2)) {
      case UserObj: ++user_obj; break;
      case GroupObj: ++group_obj; break;
      case Other: ++other; break;
      case Mask: ++mask; break;
      case User:
      case Group: named = true; break;
      default: return AccessAcl::Unreadable;
    }
  }
  if (user_obj != 1 || group_obj != 1 || other != 1 || mask > 1) return AccessAcl::Unreadable;
  return named ? AccessAcl::Extended : AccessAcl::ModeOnly;
}

}  // namespace

AccessAcl judge_access_acl(std::expected<std::string_view, int> attribute) {
  if (attribute) return decode(*attribute);
  const int e = attribute.error();
  return e == ENODATA || e == ENOTSUP || e == EOPNOTSUPP ? AccessAcl::ModeOnly : AccessAcl::Unreadable;
}

AccessAcl access_acl(int fd) {
  // Room for 32 entries: an ACL without named entries has at most four, so a value too long for
  // this buffer (ERANGE) has named entries and is judged, like any failed read, Unreadable.
  std::array<char, kHeader + 32 * kEntry> buf{};
  const ssize_t n = ::fgetxattr(fd, "system.posix_acl_access", buf.data(), buf.size());
  if (n < 0) return judge_access_acl(std::unexpected(errno));
  return judge_access_acl(std::string_view(buf.data(), static_cast<std::size_t>(n)));
}

}  // namespace os
