/*
 * Opens and handles paths through openat2, resolved relative to a directory descriptor.
 * open_resolving is the only system-call wrapper; open_beneath and open_link_free differ only in
 * the resolve flags they pass. create_dirs_beneath walks a path one component at a time, holding a
 * descriptor to each directory reached so that the next step resolves beneath it. rename_beneath
 * uses open_parent_beneath for both of its ends. Every failure is an errno value.
 */
#include "platform/os/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/os/open_cloexec.hpp"
#include "platform/os/path_components.hpp"

namespace os {

std::expected<UniqueFd, int> open_root(const std::string& root) {
  // This is a plain open, so `root` may be absolute and may pass through links. Its descriptor
  // anchors the confined calls.
  return open_cloexec(root, O_RDONLY | O_DIRECTORY);
}

namespace {

std::expected<UniqueFd, int> open_resolving(int dir, std::string_view path, int flags, mode_t mode, std::uint64_t resolve) {
  std::string p(path);
  // A NUL would end the C string early and open a shorter path than the one asked for.
  if (p.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // The kernel refuses a mode without O_CREAT or O_TMPFILE.
  how.mode = (flags & (O_CREAT | __O_TMPFILE)) ? mode : 0;
  how.resolve = resolve;
  long fd;
  do {
    // The size argument tells the kernel which layout of open_how it receives.
    fd = ::syscall(SYS_openat2, dir, p.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(static_cast<int>(fd));
}

}  // namespace

std::expected<UniqueFd, int> open_beneath(int dir, std::string_view path, int flags, mode_t mode) {
  return open_resolving(dir, path, flags, mode, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
}

std::expected<UniqueFd, int> open_link_free(std::string_view path, int flags) {
  // The path is resolved against the working directory. Any symbolic link component gives ELOOP.
  return open_resolving(AT_FDCWD, path, flags, 0, RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
}

std::expected<void, int> create_dirs_beneath(int dir, std::string_view path) {
  using Kind = PathComponent::Kind;
  // The walk works on a duplicate, so replacing `cur` with the next directory never closes the
  // caller's `dir`.
  auto cur = dup_cloexec(dir);
  if (!cur) return std::unexpected(cur.error());
  for (const auto& part : path_components(path)) {
    if (part.kind == Kind::CurDir) continue;
    // ".." or a root component fails before any call is made. For "../x", nothing is created.
    if (part.kind != Kind::Normal) return std::unexpected(EXDEV);
    auto next = open_beneath(cur->get(), part.name, O_RDONLY | O_DIRECTORY);
    // Only ENOENT leads to creating the directory. Other errors from an existing component pass
    // through; for "file/x", opening "file" as a directory gives ENOTDIR.
    if (!next && next.error() == ENOENT) {
      std::string name(part.name);
      if (::mkdirat(cur->get(), name.c_str(), 0755) != 0) return std::unexpected(errno);
      // The new directory is reopened through the confined open rather than trusted by name.
      next = open_beneath(cur->get(), part.name, O_RDONLY | O_DIRECTORY);
    }
    if (!next) return std::unexpected(next.error());
    *cur = std::move(*next);
  }
  return {};
}

std::expected<std::pair<UniqueFd, std::string>, int> open_parent_beneath(int dir, std::string_view path) {
  auto name = final_name(path);
  // "", "." and "sub/.." have no final name.
  if (!name) return std::unexpected(EINVAL);
  auto parent = directory_part(path);
  // With no directory part, `dir` is duplicated, so the caller always owns a separate descriptor.
  std::expected<UniqueFd, int> fd = (!parent || parent->empty())
                                        ? dup_cloexec(dir)
                                        : open_beneath(dir, *parent, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  return std::pair<UniqueFd, std::string>(std::move(*fd), std::string(*name));
}

std::expected<void, int> rename_beneath(int dir, std::string_view from, std::string_view to) {
  auto src = open_parent_beneath(dir, from);
  if (!src) return std::unexpected(src.error());
  auto dst = open_parent_beneath(dir, to);
  if (!dst) return std::unexpected(dst.error());
  // renameat acts on the final names without following them, so a link at the target is replaced,
  // not its destination.
  if (::renameat(src->first.get(), src->second.c_str(), dst->first.get(), dst->second.c_str()) != 0)
    return std::unexpected(errno);
  return {};
}

}  // namespace os
