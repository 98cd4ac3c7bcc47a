/*
 * Replaces configuration files durably. Two small path splitters feed durable_replace, which
 * builds a hidden temporary name beside the target and hands the work to os::durable_replace.
 * durable_replace_at does each step itself, relative to a held directory descriptor, and finishes
 * through os::replace_judged_at. Failures are mapped to ConfigFileError; rename and
 * directory-flush failures become a DurableReplaceError whose committed flag tells whether the new
 * content already sits under the target name.
 */
#include "dorv-core/src/config/config_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "dorv-core/src/config/config_token.hpp"
#include "platform/os/directories.hpp"
#include "platform/os/durable_replace.hpp"
#include "platform/os/replace_judged.hpp"
#include "platform/text/debug_quote.hpp"

namespace dorv_core::config {

std::string DurableReplaceError::text() const {
  // committed means the rename has happened, so the text says the file was replaced and only the
  // directory flush failed.
  if (committed) return fmt::format("replaced {}, but could not durably sync its parent directory: {}", path, source.text());
  return fmt::format("could not replace {}: {}", path, source.text());
}

std::string DurableReplaceError::debug() const {
  return fmt::format("DurableReplaceError {{ path: {}, committed: {}, source: {} }}", text::debug_quoted(path), committed,
                     source.text());
}

std::optional<std::string> path_file_name(std::string_view path) {
  // Trailing slashes and trailing "." components are stripped repeatedly, so "a/b/./" becomes
  // "a/b" and its name is "b". A path that reduces to "." has no name.
  while (true) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.ends_with("/.")) path.remove_suffix(2);
    else if (path == ".") return std::nullopt;
    else break;
  }
  if (path.empty()) return std::nullopt;
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A ".." names no file to replace, so "a/.." gives none.
  if (name == "..") return std::nullopt;
  return std::string(name);
}

std::string path_parent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::expected<void, ConfigFileError> sync_parent_dir(os::FileSystem& fs, const std::string& path) {
  const std::string dir = path_parent(path);
  if (dir.empty()) return {};
  if (auto r = os::sync_dir(fs, dir); !r) return std::unexpected(ConfigFileError::of_io(r.error()));
  return {};
}

std::expected<void, ConfigFileError> durable_replace(os::FileSystem& fs, const std::string& target, std::string_view bytes,
                                                     const std::optional<std::string>& shown) {
  const std::string& named = shown ? *shown : target;
  const auto name = path_file_name(target);
  if (!name) return std::unexpected(ConfigFileError::of_text(fmt::format("{} has no file name", named)));
  const std::string dir = path_parent(target);
  os::ReplaceOptions options;
  options.mode = 0666;
  options.keep_mode = true;
  // The temporary sits in the target's own directory. Target "cfg/x.toml" gives
  // "cfg/.x.toml.<token>.tmp", and a bare "x.toml" gives ".x.toml.<token>.tmp" in the working
  // directory.
  options.temp_path = (dir.empty() ? "" : dir == "/" ? "/" : dir + "/") + fmt::format(".{}.{}.tmp", *name, make_config_token());
  auto done = os::durable_replace(fs, target, bytes, options);
  if (done) return {};
  using Step = os::ReplaceError::Step;
  const os::ReplaceError& e = done.error();
  // Only rename and directory-flush failures become DurableReplaceError. committed is true only
  // for the flush, when the new bytes are already under the target name. Earlier steps are plain
  // I/O errors.
  if (e.step == Step::Rename || e.step == Step::DirectorySync)
    return std::unexpected(ConfigFileError::of_replace(DurableReplaceError{named, e.step == Step::DirectorySync, e.error}));
  return std::unexpected(ConfigFileError::of_io(e.error));
}

std::expected<bool, ConfigFileError> durable_replace_at(os::FileSystem& fs, int dir, const std::string& name, std::string_view bytes,
                                                        int judged, const std::string& shown) {
  auto held = fs.fstat(judged);
  if (!held) return std::unexpected(ConfigFileError::of_io(held.error()));
  const std::string tmp = fmt::format(".{}.{}.tmp", name, make_config_token());
  // O_EXCL with the fresh token refuses a name that already exists, and O_NOFOLLOW refuses a link
  // at that name.
  auto fd = fs.open_at(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (!fd) return std::unexpected(ConfigFileError::of_io(fd.error()));
  auto fail = [&](os::IoError e) {
    (void)fs.unlink_at(dir, tmp);
    return std::unexpected(ConfigFileError::of_io(e));
  };
  // The mode comes from the descriptor the caller judged, masked to the permission, setuid, setgid
  // and sticky bits, not from whatever the name holds now.
  if (auto r = fs.chmod(fd->get(), held->st_mode & 07777); !r) return fail(r.error());
  if (auto r = fs.write_all(fd->get(), bytes); !r) return fail(r.error());
  if (auto r = fs.sync(fd->get()); !r) return fail(r.error());
  auto fresh = fs.fstat(fd->get());
  if (!fresh) return fail(fresh.error());
  // Both identities go to replace_judged_at: the new file's, and the held file's that the name
  // must still name.
  auto replaced = os::replace_judged_at(fs, dir, tmp, name, os::FileIdentity::of(*fresh), os::FileIdentity::of(*held));
  if (!replaced) return std::unexpected(ConfigFileError::of_replace(DurableReplaceError{shown, false, replaced.error()}));
  // Any result other than Replaced returns false without flushing the directory.
  if (*replaced != os::JudgedReplace::Replaced) return false;
  if (auto r = fs.sync(dir); !r) return std::unexpected(ConfigFileError::of_replace(DurableReplaceError{shown, true, r.error()}));
  return true;
}

}  // namespace dorv_core::config
