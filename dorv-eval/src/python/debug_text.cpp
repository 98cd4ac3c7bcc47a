#include "dorv-eval/src/python/debug_text.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include "platform/text/utf8.hpp"

namespace dorv_eval::python {

namespace {

bool escaped(char32_t cp) {
  const auto c = static_cast<utf8proc_int32_t>(cp);
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return true;
    // Only U+0020 stays literal; other space separators such as U+00A0 are escaped.
    case UTF8PROC_CATEGORY_ZS: return cp != U' ';
    // Characters that extend the grapheme before them, such as U+0301, are escaped so they cannot
    // visually merge with a quote or an escape.
    default: return utf8proc_get_property(c)->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
  }
}

}  // namespace

std::string debug_text(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const char32_t cp = text::decode(s, i);
    switch (cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (escaped(cp))
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        else
          out.append(s.substr(start, i - start));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace dorv_eval::python
