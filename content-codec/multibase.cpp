/*
 * Decodes a multibase text by choosing, from its first character, one of the shared decoders along
 * with the alphabet and strictness that prefix names. The bit-group decoder takes the alphabet
 * with its bits per symbol (2 symbols give 1 bit, 64 give 6) and a last flag that allows trailing
 * padding, as the c and M prefixes do.
 */
#include "content-codec/multibase.hpp"

#include "content-codec/base_encodings.hpp"

namespace content_codec {

std::optional<Bytes> multibase_decode(std::string_view text) {
  // Checked first so that text[0] below is in range.
  if (text.empty()) return std::nullopt;
  static constexpr std::string_view kRocket = "\xF0\x9F\x9A\x80";  // U+1F680
  // The rocket is four UTF-8 bytes, so it is matched before the one-character switch, which would
  // see only its first byte.
  if (text.starts_with(kRocket)) return base256emoji_decode(text.substr(kRocket.size()));
  const char prefix = text[0];
  const std::string_view rest = text.substr(1);
  switch (prefix) {
    // Identity: the rest is copied byte for byte.
    case '\0':
      return Bytes(rest.begin(), rest.end());
    case '0':
      return bits_decode(rest, {"01", 1, false}, false);
    case '7':
      return bits_decode(rest, {"01234567", 3, false}, false);
    case '9':
      return radix_decode(rest, "0123456789", false);
    case 'f':
    case 'F':
      return bits_decode(rest, {"0123456789abcdef", 4, true}, false);
    case 'b':
    case 'B':
      return bits_decode(rest, {kBase32Lower, 5, true}, false);
    case 'c':
    case 'C':
      return bits_decode(rest, {kBase32Lower, 5, true}, true);
    case 'v':
    case 'V':
      return bits_decode(rest, {kBase32HexLower, 5, true}, false);
    case 't':
    case 'T':
      return bits_decode(rest, {kBase32HexLower, 5, true}, true);
    case 'h':
      return bits_decode(rest, {kZBase32, 5, false}, false);
    case 'k':
    case 'K':
      return radix_decode(rest, "0123456789abcdefghijklmnopqrstuvwxyz", true);
    case 'R':
      return base45_decode(rest);
    case 'z':
      return radix_decode(rest, kBase58Btc, false);
    case 'Z':
      return radix_decode(rest, kBase58Flickr, false);
    case 'm':
      return bits_decode(rest, {kBase64, 6, false}, false);
    case 'M':
      return bits_decode(rest, {kBase64, 6, false}, true);
    case 'u':
      return bits_decode(rest, {kBase64Url, 6, false}, false);
    case 'U':
      return bits_decode(rest, {kBase64Url, 6, false}, true);
    default:
      return std::nullopt;
  }
}

}  // namespace content_codec
