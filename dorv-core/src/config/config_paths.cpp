#include "dorv-core/src/config/config_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "dorv-core/src/config/label_migration.hpp"
#include "platform/os/path_components.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_core::config {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> unicode_env(const char* name) {
  auto v = env(name);
  if (v && !text::is_utf8(*v)) return std::nullopt;
  return v;
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

bool is_regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::optional<std::string> current_dir() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

bool same_component(const os::PathComponent& a, const os::PathComponent& b) {
  return a.kind == b.kind && (a.kind != os::PathComponent::Kind::Normal || a.name == b.name);
}

// A project `.dorv` directory that another local user could have put there or could change.
bool foreign_project_dir(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return true;
  const bool owner_ok = st.st_uid == ::geteuid() || st.st_uid == 0;
  return !owner_ok || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

std::optional<std::string> home_dir() {
  auto home = unicode_env("HOME");
  if (!home) home = unicode_env("USERPROFILE");
  if (!home || home->empty()) return std::nullopt;
  return home;
}

std::optional<std::string> config_dir() {
  auto dir = env("DORV_CONFIG_DIR");
  if (dir && !dir->empty()) return dir;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return join(*home, ".dorv");
}

bool paths_equal(std::string_view a, std::string_view b) {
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
  if (y.size() > x.size()) return false;
  for (std::size_t i = 0; i < y.size(); ++i)
    if (!same_component(x[i], y[i])) return false;
  return true;
}

bool inside_config_dir(std::string_view path, const std::optional<std::string>& dir) {
  return dir && path_starts_with(path, *dir) && lies_inside_config_dir(std::string(path), *dir);
}

std::optional<BaseFile> find_base_file() {
  const auto named = unicode_env("DORV_CONFIG");
  std::vector<std::string> candidates;
  if (named) candidates.push_back(*named);
  candidates.emplace_back("./dorv.toml");
  if (auto dir = config_dir()) candidates.push_back(join(*dir, "config.toml"));
  candidates.emplace_back("/etc/dorv/config.toml");
  for (std::string& c : candidates) {
    if (!is_regular(c)) continue;
    const bool local = paths_equal(c, "./dorv.toml");
    const bool named_local = named && paths_equal(*named, "./dorv.toml");
    return BaseFile{std::move(c), !local || named_local};
  }
  return std::nullopt;
}

std::optional<std::string> find_project_config(const WarningSink& sink) {
  auto dir = current_dir();
  if (!dir) return std::nullopt;
  std::optional<std::string> home;
  if (auto h = home_dir()) home = canonical(*h).value_or(*h);
  while (true) {
    const std::string real = canonical(*dir).value_or(*dir);
    if (home && paths_equal(real, *home)) return std::nullopt;
    const std::string project_dir = join(*dir, ".dorv");
    std::string file = join(project_dir, "config.toml");
    if (is_regular(file)) {
      if (!foreign_project_dir(project_dir)) return file;
      if (sink)
        sink({fmt::format("dorv: warning: skipping project configuration {}: the directory is owned by another "
                          "user or writable by group or others",
                          project_dir),
              2});
    }
    auto parent = os::directory_part(*dir);
    if (!parent || paths_equal(*parent, *dir)) return std::nullopt;
    dir = std::move(parent);
  }
}

}  // namespace dorv_core::config
