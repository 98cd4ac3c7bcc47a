/*
 * Opens a config file for rewriting only when it lies beneath the config directory and can be
 * reached without following symbolic links, and cleans up leftover replacement temporaries next to
 * it. open_rewrite_target canonicalises the directory, opens it link-free, strips its prefix from
 * the file's canonical path, opens the parent beneath that root and requires the final name, not
 * followed if it is a link, to be a regular file. reclaim_replace_temporaries matches names of the
 * form ".{name}.{pid}-{n}-{n}.tmp" in that parent and hands them to os::reclaim_files_at with a
 * check that the writing process is gone.
 */
#include "dorv-core/src/config/rewrite_target.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdint>

#include "dorv-core/src/config/config_lock.hpp"
#include "platform/os/beneath.hpp"
#include "platform/os/temp_file.hpp"

namespace dorv_core::config {
namespace {

// True only for a nonempty run of ASCII digits; an empty part such as in "1--2" fails.
bool decimal(std::string_view digits) {
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

// The writer's process id of a replacement temporary's token "{pid}-{n}-{n}"; none for any
// other text.
std::optional<std::int64_t> token_pid(std::string_view token) {
  // For "123-4-5" the pid is 123; "123-4" has one dash and "12-3-4-5" leaves "4-5" as the third
  // part, so both give none.
  const std::size_t a = token.find('-');
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t b = token.find('-', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const std::string_view pid = token.substr(0, a);
  if (!decimal(pid) || !decimal(token.substr(a + 1, b - a - 1)) || !decimal(token.substr(b + 1))) return std::nullopt;
  std::int64_t out = 0;
  // Parts are all digits by now, but a pid too long for int64 still fails here and gives none.
  auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), out);
  if (ec != std::errc() || end != pid.data() + pid.size()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<RewriteTarget> open_rewrite_target(os::FileSystem& fs, const std::string& canonical,
                                                 const std::string& config_dir) {
  // The directory is canonicalised so its text can be compared against the canonical file path.
  auto root_path = fs.canonical(config_dir);
  if (!root_path) return std::nullopt;
  auto root = os::open_link_free(*root_path, O_RDONLY | O_DIRECTORY);
  if (!root) return std::nullopt;
  std::string_view rel = canonical;
  // With root "/" every absolute path lies beneath it, so there is no prefix to check.
  if (*root_path != "/") {
    // A slash must follow the prefix: for root /etc/d, /etc/dx/a is refused, and so is /etc/d
    // itself.
    if (!rel.starts_with(*root_path) || rel.size() <= root_path->size() || rel[root_path->size()] != '/')
      return std::nullopt;
    rel.remove_prefix(root_path->size());
  }
  while (rel.starts_with('/')) rel.remove_prefix(1);
  if (rel.empty()) return std::nullopt;
  auto parent = os::open_parent_beneath(root->get(), rel);
  if (!parent) return std::nullopt;
  // AT_SYMLINK_NOFOLLOW makes a symlink at the final name show as a link, which S_ISREG then
  // refuses.
  auto st = fs.stat_at(parent->first.get(), parent->second, AT_SYMLINK_NOFOLLOW);
  if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
  return RewriteTarget{std::move(parent->first), std::move(parent->second), canonical};
}

void reclaim_replace_temporaries(os::FileSystem& fs, const RewriteTarget& target) {
  // For a file named config.toml the prefix is ".config.toml.".
  const std::string prefix = "." + target.name + ".";
  auto pid_of = [&](std::string_view name) -> std::optional<std::int64_t> {
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return std::nullopt;
    name.remove_prefix(prefix.size());
    // Drops the four-character ".tmp" so only the "{pid}-{n}-{n}" token is left to parse.
    name.remove_suffix(4);
    return token_pid(name);
  };
  os::reclaim_files_at(
      fs, target.dir.get(), prefix, [&](std::string_view name) { return pid_of(name).has_value(); },
      [&](std::string_view name, int) { return process_is_gone(*pid_of(name)); });
}

}  // namespace dorv_core::config
