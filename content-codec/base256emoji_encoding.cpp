// base256emoji: every byte is one code point of a fixed table of 256 emoji.
#include <algorithm>
#include <array>

#include "content-codec/base_encodings.hpp"
#include "platform/text/utf8.hpp"

namespace content_codec {

namespace {

constexpr std::string_view kEmoji =
    "🚀🪐☄🛰🌌🌑🌒🌓🌔🌕🌖🌗🌘🌍🌏🌎🐉☀💻🖥💾💿😂❤😍🤣😊🙏💕😭😘👍😅👏😁🔥🥰💔💖💙😢🤔😆🙄💪😉☺👌🤗💜😔"
    "😎😇🌹🤦🎉💞✌✨🤷😱😌🌸🙌😋💗💚😏💛🙂💓🤩😄😀🖤😃💯🙈👇🎶😒🤭❣😜💋👀😪😑💥🙋😞😩😡🤪👊🥳😥🤤👉💃😳✋😚😝"
    "😴🌟😬🙃🍀🌷😻😓⭐✅🥺🌈😈🤘💦✔😣🏃💐☹🎊💘😠☝😕🌺🎂🌻😐🖕💝🙊😹🗣💫💀👑🎵🤞😛🔴😤🌼😫⚽🤙☕🏆🤫👈😮🙆🍻🍃🐶💁"
    "😲🌿🧡🎁⚡🌞🎈❌✊👋😰🤨😶🤝🚶💰🍓💢🤟🙁🚨💨🤬✈🎀🍺🤓😙💟🌱😖👶🥴▶➡❓💎💸⬇😨🌚🦋😷🕺⚠🙅😟😵👎🤲🤠🤧📌🔵💅🧐🐾"
    "🍒😗🤑🌊🤯🐷☎💧😯💆👆🎤🙇🍑❄🌴💣🐸💌📍🥀🤢👅💡💩👐📸👻🤐🤮🎼🥵🚩🍎🍊👼💍📣🥂";

// One lookup entry: a code point of the emoji string and the byte value it stands for.
struct Entry {
  char32_t code;
  std::uint8_t byte;
};

// Decodes the emoji string once, on first call, into entries pairing each code point with its
// position as the byte value. It then sorts them by code point so that decoding can binary-search.
const std::array<Entry, 256>& table() {
  static const std::array<Entry, 256> sorted = [] {
    std::array<Entry, 256> t{};
    std::size_t i = 0;
    std::size_t n = 0;
    while (i < kEmoji.size() && n < 256) {
      t[n].code = text::decode(kEmoji, i);
      t[n].byte = static_cast<std::uint8_t>(n);
      ++n;
    }
    std::sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
    return t;
  }();
  return sorted;
}

}  // namespace

// Refuses text that is not UTF-8 before decoding. Each code point must match a table entry found
// by lower_bound and yields exactly one byte; empty text gives empty bytes.
std::optional<Bytes> base256emoji_decode(std::string_view s) {
  if (!text::is_utf8(s)) return std::nullopt;
  const auto& t = table();
  Bytes out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char32_t c = text::decode(s, i);
    auto it = std::lower_bound(t.begin(), t.end(), c, [](const Entry& e, char32_t v) { return e.code < v; });
    if (it == t.end() || it->code != c) return std::nullopt;
    out.push_back(it->byte);
  }
  return out;
}

}  // namespace content_codec
