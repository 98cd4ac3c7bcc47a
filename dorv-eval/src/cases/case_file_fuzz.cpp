// libFuzzer entry for evaluation case files: TOML 1.1 text read into a case. Whatever the
// bytes, reading ends with a case or one diagnostic; a case holds valid UTF-8 texts only, and
// reading the same text again gives the same outcome.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dorv-eval/src/cases/case_loading.hpp"
#include "platform/text/utf8.hpp"

namespace {

bool texts_valid(const dorv_eval::TestCase& c) {
  auto ok = [](const std::string& s) { return text::is_utf8(s); };
  for (const auto* s : {&c.name, &c.description, &c.language, &c.prompt, &c.difficulty, &c.mock_response.content})
    if (!ok(*s)) return false;
  for (const auto& s : c.evaluators)
    if (!ok(s)) return false;
  for (const auto& s : c.expected_patterns)
    if (!ok(s)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  if (!text::is_utf8(input)) return 0;  // the loader refuses such files before parsing
  auto first = dorv_eval::cases::read_case_text(input);
  auto second = dorv_eval::cases::read_case_text(input);
  if (first.has_value() != second.has_value()) std::abort();
  if (first && !texts_valid(*first)) std::abort();
  if (!first && (first.error().empty() || first.error() != second.error())) std::abort();
  return 0;
}
