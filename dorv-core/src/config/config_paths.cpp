/*
 * Finds the configuration files from environment variables, the current directory and the home
 * directory. The base file is the first regular file among a fixed list of candidates. The project
 * file is searched for by walking up from the current directory and stopping before the home
 * directory. Each `.dorv` directory is opened once, and both its trust test and the opening of
 * `config.toml` go through that descriptor. Paths are compared component by component, without
 * touching the file system.
 */
#include "dorv-core/src/config/config_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <expected>
#include <vector>

#include <fmt/format.h>

#include "dorv-core/src/config/label_migration.hpp"
#include "dorv-core/src/config/project_trust.hpp"
#include "platform/os/open_cloexec.hpp"
#include "platform/os/path_components.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_core::config {
namespace {

// An empty value is returned as is; only an unset variable gives none.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// A value that is not valid UTF-8 counts as unset.
std::optional<std::string> unicode_env(const char* name) {
  auto v = env(name);
  if (v && !text::is_utf8(*v)) return std::nullopt;
  return v;
}

// Adds '/' only between a non-empty `dir` and `name`: ("/a/", "x") gives "/a/x", and ("", "x")
// gives "x".
std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// `stat` follows links, so a link to a regular file counts. A missing path gives false.
bool is_regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> canonical(const std::string& path) {
  // With a null buffer, realpath allocates the result, which is copied and then freed. A missing
  // path gives none.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::optional<std::string> current_dir() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // The buffer doubles from 4096 bytes on ERANGE. The last size tried is 2 MiB, because the
    // check runs before each doubling and stops once the size passes 1 MiB.
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

bool same_component(const os::PathComponent& a, const os::PathComponent& b) {
  // Components other than Normal match on kind alone.
  return a.kind == b.kind && (a.kind != os::PathComponent::Kind::Normal || a.name == b.name);
}

// The `.dorv` directory opened and judged; none when it cannot be opened or fails the test.
std::optional<os::UniqueFd> trusted_project_dir(const std::string& dir) {
  // O_DIRECTORY makes a non-directory fail to open. The trust test then runs on the opened
  // descriptor, the same object that `config.toml` is later opened beneath.
  auto fd = os::open_cloexec(dir, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !trusted_project_entry(fd->get(), st)) return std::nullopt;
  return std::move(*fd);
}

enum class ProjectFile { Trusted, Untrusted };

// `config.toml` opened beneath the held directory: the descriptor when it passes the trust test
// (or the error of opening it: the load's own failure); Untrusted when it fails the test.
std::expected<os::IoResult<os::UniqueFd>, ProjectFile> open_project_file(int dir) {
  // Opened relative to the held directory. O_NONBLOCK keeps a FIFO from blocking. Only regular
  // files are trust-tested, and any other kind is passed on for the load to refuse.
  const int fd = ::openat(dir, "config.toml", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return os::IoResult<os::UniqueFd>(std::unexpected(os::IoError::from_errno(errno)));
  os::UniqueFd file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return os::IoResult<os::UniqueFd>(std::unexpected(os::IoError::from_errno(errno)));
  if (S_ISREG(st.st_mode) && !trusted_project_entry(file.get(), st)) return std::unexpected(ProjectFile::Untrusted);
  return os::IoResult<os::UniqueFd>(std::move(file));
}

}  // namespace

std::optional<std::string> home_dir() {
  // A HOME that is not UTF-8 falls back to USERPROFILE, but an empty HOME does not fall back and
  // gives none.
  auto home = unicode_env("HOME");
  if (!home) home = unicode_env("USERPROFILE");
  if (!home || home->empty()) return std::nullopt;
  return home;
}

std::optional<std::string> config_dir() {
  // Unlike HOME, this variable is not checked for UTF-8; only an empty value is ignored.
  auto dir = env("DORV_CONFIG_DIR");
  if (dir && !dir->empty()) return dir;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return join(*home, ".dorv");
}

bool paths_equal(std::string_view a, std::string_view b) {
  // Compares components by kind and name only. Nothing is resolved on disk, so a link and its
  // target differ.
  auto x = os::path_components(a);
  auto y = os::path_components(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!same_component(x[i], y[i])) return false;
  return true;
}

bool path_starts_with(std::string_view path, std::string_view dir) {
  auto x = os::path_components(path);
  auto y = os::path_components(dir);
  // Equal paths count as a prefix.
  if (y.size() > x.size()) return false;
  for (std::size_t i = 0; i < y.size(); ++i)
    if (!same_component(x[i], y[i])) return false;
  return true;
}

bool inside_config_dir(std::string_view path, const std::optional<std::string>& dir) {
  // A component prefix is not enough; `lies_inside_config_dir` must also accept the path.
  return dir && path_starts_with(path, *dir) && lies_inside_config_dir(std::string(path), *dir);
}

std::optional<BaseFile> find_base_file() {
  const auto named = unicode_env("DORV_CONFIG");
  std::vector<std::string> candidates;
  if (named) candidates.push_back(*named);
  candidates.emplace_back("./dorv.toml");
  // Candidate order: the DORV_CONFIG file, ./dorv.toml, the config directory's config.toml, then
  // /etc/dorv/config.toml.
  if (auto dir = config_dir()) candidates.push_back(join(*dir, "config.toml"));
  candidates.emplace_back("/etc/dorv/config.toml");
  for (std::string& c : candidates) {
    if (!is_regular(c)) continue;
    const bool local = paths_equal(c, "./dorv.toml");
    const bool named_local = named && paths_equal(*named, "./dorv.toml");
    // The flag is false only for ./dorv.toml found by default. With DORV_CONFIG unset and
    // ./dorv.toml present, the result is {"./dorv.toml", false}, while DORV_CONFIG=./dorv.toml
    // makes it true.
    return BaseFile{std::move(c), !local || named_local};
  }
  return std::nullopt;
}

std::optional<ProjectConfig> find_project_config(const WarningSink& sink) {
  auto dir = current_dir();
  if (!dir) return std::nullopt;
  std::optional<std::string> home;
  if (auto h = home_dir()) home = canonical(*h).value_or(*h);
  while (true) {
    // The link-free form is used only for the home comparison. Lookups use the path as walked.
    const std::string real = canonical(*dir).value_or(*dir);
    // The walk stops at the home directory before its own `.dorv` is looked at.
    if (home && paths_equal(real, *home)) return std::nullopt;
    const std::string project_dir = join(*dir, ".dorv");
    std::string file = join(project_dir, "config.toml");
    if (is_regular(file)) {
      if (auto held = trusted_project_dir(project_dir)) {
        auto opened = open_project_file(held->get());
        // The result holds the directory descriptor with the opened file or its open error. An
        // untrusted directory or file only warns, and the search continues upward.
        if (opened) return ProjectConfig{std::move(file), project_dir, std::move(*held), std::move(*opened)};
        warn_untrusted(&sink, "project configuration", file, false);
      } else {
        warn_untrusted(&sink, "project configuration", project_dir, true);
      }
    }
    auto parent = os::directory_part(*dir);
    // The walk ends at the root, where there is no parent or the parent is the same path.
    if (!parent || paths_equal(*parent, *dir)) return std::nullopt;
    dir = std::move(parent);
  }
}

}  // namespace dorv_core::config
