// The text of an error body: the byte-order mark, else the Content-Type's charset, else UTF-8.
#include <algorithm>
#include <string>

#include "dorv-inference/src/local/completion.hpp"
#include "platform/text/ascii_case.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_inference::local {
namespace {

// Strips spaces, tabs and double quotes at both ends before lowercasing, so ` "Latin1"` yields
// latin1.
std::string lower_trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '"')) s.remove_suffix(1);
  // Labels are ASCII; the locale's case rules (a Turkish dotless i) must not apply.
  return text::ascii_lower(s);
}

// Scans each ';'-separated parameter after the media type, and the first whose trimmed, lowercased
// name is charset wins. For example, `text/plain; Charset = "UTF-16LE"` gives utf-16le. When no
// parameter matches it returns an empty string, and decode_text then falls back to UTF-8.
std::string charset_of(std::string_view content_type) {
  std::size_t at = 0;
  while ((at = content_type.find(';', at)) != std::string_view::npos) {
    ++at;
    std::string_view rest = content_type.substr(at);
    std::size_t end = rest.find(';');
    std::string_view param = rest.substr(0, end);
    std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && lower_trimmed(param.substr(0, eq)) == "charset")
      return lower_trimmed(param.substr(eq + 1));
  }
  return "";
}

// Windows-1252, which the Encoding Standard also serves for the Latin-1 and ASCII labels.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Bytes 0x80 to 0x9F go through the table at index b − 0x80. Every other byte keeps its own value
// as the code point, so 0xE9 becomes U+00E9.
std::string decode_cp1252(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) text::encode(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
  return out;
}

// Reads pairs of bytes as 16-bit units in the given byte order. A high surrogate followed by a low
// one combines: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. Lone surrogates become
// the replacement character.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  std::size_t i = 0;
  auto unit = [&](std::size_t at) -> char16_t {
    unsigned char a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
  };
  for (; i + 1 < bytes.size(); i += 2) {
    char16_t u = unit(i);
    // The check i + 3 < size guarantees both bytes of the following low unit exist before it is
    // read.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char16_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        text::encode(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    text::encode(out, u >= 0xD800 && u <= 0xDFFF ? text::kReplacementCharacter : u);
  }
  // An odd trailing byte cannot form a unit and becomes one replacement character.
  if (i < bytes.size()) text::encode(out, text::kReplacementCharacter);
  return out;
}

}  // namespace

// A byte-order mark is stripped and overrides any charset: FF FE with charset=latin1 is still read
// as UTF-16LE.
std::string decode_text(std::string_view body, std::string_view content_type) {
  if (body.starts_with("\xEF\xBB\xBF")) return text::utf8_lossy(body.substr(3));
  if (body.starts_with("\xFE\xFF")) return decode_utf16(body.substr(2), true);
  if (body.starts_with("\xFF\xFE")) return decode_utf16(body.substr(2), false);
  std::string charset = charset_of(content_type);
  static constexpr std::string_view kLatin[] = {"iso-8859-1", "latin1", "l1", "iso8859-1", "iso_8859-1", "cp1252",
                                                "windows-1252", "us-ascii", "ascii", "ansi_x3.4-1968", "cp819",
                                                "ibm819", "x-cp1252", "csisolatin1", "iso-ir-100", "iso88591",
                                                "iso_8859-1:1987"};
  if (std::find(std::begin(kLatin), std::end(kLatin), charset) != std::end(kLatin)) return decode_cp1252(body);
  if (charset == "utf-16be" || charset == "unicodefffe") return decode_utf16(body, true);
  // A bare utf-16 label with no byte-order mark is read as little-endian.
  if (charset == "utf-16le" || charset == "utf-16" || charset == "unicode" || charset == "ucs-2" ||
      charset == "csunicode" || charset == "iso-10646-ucs-2" || charset == "unicodefeff")
    return decode_utf16(body, false);
  // An absent or unrecognised charset falls to UTF-8, with invalid bytes replaced.
  return text::utf8_lossy(body);
}

}  // namespace dorv_inference::local
