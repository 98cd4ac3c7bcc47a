/*
 * Turns case directories into TestCase values. load_all lists a cases directory in sorted order
 * and passes each subdirectory holding case.toml to load_dir. load_dir reads the file under a size
 * bound, parses it as TOML 1.1 into the TestCase record through read_case_text, records the
 * directory and requires a workspace entry beside it. Every failure is one message string, and the
 * first one stops load_all.
 */
#include "dorv-eval/src/cases/case_loading.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "dorv-core/src/config/document_values.hpp"
#include "dorv-eval/src/cases/case_record.hpp"
#include "platform/os/error_text.hpp"
#include "platform/os/open_regular.hpp"
#include "platform/os/read_bounded.hpp"
#include "platform/os/sorted_dir.hpp"
#include "platform/text/utf8.hpp"
#include "platform/toml/version.hpp"

#ifndef DORV_EVAL_SOURCE_DIR
#error "the build names the evaluation package's source directory"
#endif

namespace dorv_eval::cases {

namespace {

using Fail = std::unexpected<std::string>;
namespace config = dorv_core::config;

std::string join(const std::string& dir, std::string_view name) {
  // An empty directory yields the bare name instead of a leading slash.
  if (dir.empty()) return std::string(name);
  return dir.ends_with('/') ? dir + std::string(name) : dir + "/" + std::string(name);
}

// stat follows links, so a dangling link or any stat failure, including a permission error, reads
// as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The file's text, read only when it is a regular file of bounded size.
std::expected<std::string, std::string> read_case_file(const std::string& path) {
  auto file = os::open_regular(path);
  if (!file) return Fail(file.error());
  // The size from the open file's stat rejects an oversized file before anything is read.
  if (static_cast<std::uint64_t>(file->st.st_size) > kMaxCaseFile)
    return Fail(fmt::format("file is larger than {} bytes", kMaxCaseFile));
  // The bound is one past the maximum, so the next check can tell an over-long read from one that
  // fits exactly.
  auto bytes = os::read_bounded(file->fd.get(), kMaxCaseFile + 1, static_cast<std::size_t>(file->st.st_size));
  if (!bytes) return Fail(os::error_text(bytes.error()));
  if (bytes->size() > kMaxCaseFile) return Fail(fmt::format("file is larger than {} bytes", kMaxCaseFile));
  // Non-UTF-8 text is refused before parsing.
  if (!text::is_utf8(*bytes)) return Fail("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

config::Read<TestCase> parse_case(std::string text) {
  auto doc = config::parse_document(std::move(text), toml::Version::v1_1);
  if (!doc) return config::Fail(std::move(doc.error()));
  // The parsed document must read whole as the TestCase record that test_case_spec describes.
  return config::read_whole_document<config::RecordWith<TestCase, &test_case_spec>>(*doc);
}

// The reader's diagnostic ends with the message proper: the configuration's rendering closes
// its last line, which a case file's diagnostic leaves open.
std::string diagnostic(const config::ReadError& e) {
  std::string text = e.render();
  // Only one trailing newline is removed.
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

}  // namespace

std::expected<TestCase, std::string> read_case_text(std::string text) {
  auto parsed = parse_case(std::move(text));
  if (!parsed) return Fail(diagnostic(parsed.error()));
  return std::move(*parsed);
}

std::expected<TestCase, std::string> load_dir(const std::string& dir) {
  const std::string file = join(dir, "case.toml");
  if (!exists(file)) return Fail(fmt::format("missing case.toml in {}", dir));
  auto text = read_case_file(file);
  if (!text) return Fail(std::move(text.error()));
  auto parsed = read_case_text(std::move(*text));
  if (!parsed) return Fail(fmt::format("parse {}: {}", file, parsed.error()));
  // case_dir is set only here, so read_case_text on its own leaves it empty.
  parsed->case_dir = dir;
  const std::string workspace = join(dir, "workspace");
  // The workspace is checked after parsing so the message can name the case. Because only stat is
  // used, a file named workspace also passes.
  if (!exists(workspace))
    return Fail(fmt::format("case {} declares no workspace fixture at {}", parsed->name, workspace));
  return std::move(*parsed);
}

std::expected<std::vector<TestCase>, std::string> load_all(const std::string& cases_dir) {
  if (!exists(cases_dir)) return Fail(fmt::format("cases dir does not exist: {}", cases_dir));
  auto names = os::sorted_dir_entries(cases_dir);
  if (!names) return Fail(os::error_text(names.error()));
  std::vector<TestCase> out;
  for (const std::string& name : *names) {
    const std::string dir = join(cases_dir, name);
    struct stat st {};
    // Entries that cannot be stat'ed, are not directories or lack case.toml are skipped silently.
    // Only a failure while loading an actual case aborts the whole load.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !exists(join(dir, "case.toml"))) continue;
    auto c = load_dir(dir);
    if (!c) return Fail(std::move(c.error()));
    out.push_back(std::move(*c));
  }
  return out;
}

// DORV_EVAL_SOURCE_DIR is fixed at build time, and the #error above stops compilation when it is
// not defined.
std::string default_cases_dir() { return join(DORV_EVAL_SOURCE_DIR, "cases"); }

}  // namespace dorv_eval::cases
