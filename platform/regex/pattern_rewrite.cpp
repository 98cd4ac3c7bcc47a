/*
 * Rewrites a Perl-style pattern into RE2 syntax in one left-to-right pass, copying each token into
 * `body` and replacing \d \D \w \W \s \S with bracketed sets taken from the chosen ClassItems.
 * Along the way it tracks, per group level, which kind of character a match can start and end with
 * and whether it can be empty. That lets a \b or \B at the very start or end be lifted out and
 * described by the wordness of its neighbour. The trailing neighbour is checked when the boundary
 * is read, but the leading one only once the whole pattern has been read.
 */
#include "platform/regex/pattern_rewrite.hpp"

#include <re2/re2.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>

namespace regex::detail {
namespace {

constexpr std::string_view kMiddleBoundary =
    "word boundary (\\b or \\B) is only supported at the start or end of a pattern";
constexpr std::string_view kMixedBoundary =
    "word boundary (\\b or \\B) needs a neighbouring item that is always, or never, a word "
    "character";
constexpr std::string_view kAlternationBoundary =
    "word boundary (\\b or \\B) cannot be used in a pattern with a top-level alternation";
constexpr std::string_view kNegatedNonWord = "\\W inside a negated character class is not supported";

// Byte count of the UTF-8 character whose lead byte is at i, judged from that byte alone and
// clipped to the bytes left; e.g. lead 0xE2 gives 3, or 1 if it is the last byte.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, s.size() - i);
}

// A literal is one known character, so the answer is Word or NonWord, never Mixed.
Wordness literal_wordness(std::string_view s, std::size_t i, std::size_t n) {
  return is_word_char(s, i, i + n) ? Wordness::Word : Wordness::NonWord;
}

// Wordness of a \p / \P property item such as "\pL" or "\p{Lu}": word characters for the general
// categories inside \w; scripts (even "Latin" or "Malayalam", which hold numerals and signs) and
// everything else are not examined.
Wordness property_wordness(std::string_view item) {
  // Too short to name a property, or a negated \P item: not examined.
  if (item.size() < 3 || item[1] != 'p') return Wordness::Mixed;
  std::string_view name = item.substr(2);
  // "{Lu}" becomes "Lu"; a one-letter name such as "L" has no braces to strip.
  if (!name.empty() && name.front() == '{') name = name.substr(1, name.size() - 2);
  // Only categories wholly inside \w ([\p{L}\p{M}\p{Nd}\p{Pc}]) count; "Lu" etc. are parts of L or
  // M.
  for (std::string_view word : {"L", "Lu", "Ll", "Lt", "Lm", "Lo", "M", "Mn", "Mc", "Me", "Nd", "Pc"})
    if (name == word) return Wordness::Word;
  return Wordness::Mixed;
}

// Length of a \p or \P item starting at i (the backslash).
std::size_t property_length(std::string_view p, std::size_t i) {
  // "\p" or "\P" with nothing after it takes the rest of the pattern, leaving RE2 to report it.
  if (i + 2 >= p.size()) return p.size() - i;
  if (p[i + 2] == '{') {
    // "\p{Greek}" at 0: the closing brace is at 8, so the length is 9; with no brace the rest of
    // the pattern is taken.
    std::size_t close = p.find('}', i + 3);
    return close == std::string_view::npos ? p.size() - i : close - i + 1;
  }
  // One-character name, which may span several UTF-8 bytes; "\pL" gives 3.
  return 2 + utf8_length(p, i + 2);
}

// `length` covers the whole operator in bytes, including a lazy "?"; `may_be_empty` is set when
// zero repetitions are allowed.
struct Quantifier {
  std::size_t length = 0;
  bool may_be_empty = false;
};

// A repetition operator at i ("*", "+", "?", "{n}", "{n,}", "{n,m}", each maybe followed by "?").
std::optional<Quantifier> quantifier_at(std::string_view p, std::size_t i) {
  if (i >= p.size()) return std::nullopt;
  Quantifier q;
  char c = p[i];
  if (c == '*' || c == '?') {
    q = {1, true};
  } else if (c == '+') {
    q = {1, false};
  } else if (c == '{') {
    std::size_t j = i + 1;
    std::size_t digits = j;
    unsigned long min = 0;
    while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) {
      // The minimum is capped at 100000 so that long digit runs cannot overflow; it is only ever
      // compared with zero.
      min = std::min<unsigned long>(min * 10 + (p[j] - '0'), 100000);
      ++j;
    }
    // A "{" with no digits right after it (e.g. "{,3}" or "{x}") is not a repetition here, so it
    // becomes a literal.
    if (j == digits) return std::nullopt;
    if (j < p.size() && p[j] == ',') {
      ++j;
      while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) ++j;
    }
    if (j >= p.size() || p[j] != '}') return std::nullopt;
    // "{0,3}" at i: j stops at the brace at i+4, giving length 5 and may_be_empty true; "{2}"
    // gives length 3 and false.
    q = {j + 1 - i, min == 0};
  } else {
    return std::nullopt;
  }
  // A lazy "?" after the operator belongs to it, e.g. "*?" has length 2.
  if (i + q.length < p.size() && p[i + q.length] == '?') ++q.length;
  return q;
}

class Rewriter {
 public:
  // Keeps views of the pattern and the sets, so both must outlive the Rewriter.
  Rewriter(std::string_view p, const ClassItems& sets) : p_(p), sets_(sets) {}

  std::expected<RewrittenPattern, std::string> run() {
    std::size_t i = 0;
    while (i < p_.size()) {
      auto step = token(i);
      if (!step) return std::unexpected(step.error());
      i = *step;
    }
    // A boundary cannot share a pattern with a top-level "|", whichever side it is on.
    if ((r_.leading != Edge::None || r_.trailing != Edge::None) && top_alternation_)
      return std::unexpected(std::string(kAlternationBoundary));
    // Only now is the whole first alternative known: the pending item is folded in, and every
    // match must start with the same kind of character and never be empty; "\bfoo" gives Word,
    // while "\b\w*" is nullable and is refused.
    if (r_.leading != Edge::None) {
      fold(frames_.front());
      r_.first = known(frames_.front().seq, frames_.front().seq.first);
      if (r_.first == Wordness::Mixed) return std::unexpected(std::string(kMixedBoundary));
    }
    // `r_` is moved out, so run is meant to be called once.
    return std::move(r_);
  }

 private:
  // What the rewriter knows of a piece of pattern: whether the first and the last character it
  // matches are word characters, and whether it may match the empty text.
  enum class Side { None, Word, NonWord, Mixed };
  // `None` means the piece matched no character on that side yet (an empty sequence); a new Info
  // is empty and therefore nullable.
  struct Info {
    Side first = Side::None;
    Side last = Side::None;
    bool nullable = true;
  };
  // One group level: the alternatives finished so far, the current one, and its last item, held
  // back until its repetition (if any) is known.
  struct Frame {
    // Join of the alternatives finished so far; `pending` is the last item, kept apart so a
    // following quantifier can still mark it nullable; `any` says the level has seen an item or
    // "|".
    std::optional<Info> alternatives;
    Info seq;
    std::optional<Info> pending;
    bool any = false;
  };

  static Side side(Wordness w) {
    return w == Wordness::Word ? Side::Word : w == Wordness::NonWord ? Side::NonWord : Side::Mixed;
  }
  // A single character: both sides are its wordness and it never matches empty.
  static Info atom(Wordness w) { return {side(w), side(w), false}; }
  // "^", "$", "\A" and "\z" add no character but keep the piece nullable.
  static Info zero_width() { return {}; }
  // None is the identity; two different known sides, or any Mixed, give Mixed.
  static Side join(Side a, Side b) {
    if (a == Side::None) return b;
    if (b == Side::None) return a;
    return a == b ? a : Side::Mixed;
  }
  // The first side reaches into x only while seq may be empty, and the last side reaches back into
  // seq only while x may; e.g. "a?" then "-" gives first Mixed, last NonWord, not nullable.
  static Info then(Info seq, Info x) {
    return {seq.nullable ? join(seq.first, x.first) : seq.first,
            x.nullable ? join(seq.last, x.last) : x.last, seq.nullable && x.nullable};
  }
  static Info either(Info a, Info b) {
    return {join(a.first, b.first), join(a.last, b.last), a.nullable || b.nullable};
  }
  // The wordness of a side of a piece that never matches the empty text, else Mixed.
  static Wordness known(const Info& info, Side s) {
    if (info.nullable) return Wordness::Mixed;
    return s == Side::Word ? Wordness::Word : s == Side::NonWord ? Wordness::NonWord : Wordness::Mixed;
  }
  static void fold(Frame& f) {
    if (f.pending) f.seq = then(f.seq, *f.pending);
    f.pending.reset();
  }
  static Info whole(const Frame& f) { return f.alternatives ? either(*f.alternatives, f.seq) : f.seq; }

  // Records one item; an item after a trailing boundary is refused.
  std::expected<void, std::string> add(Info x) {
    // Nothing may follow a trailing boundary.
    if (r_.trailing != Edge::None) return std::unexpected(std::string(kMiddleBoundary));
    Frame& f = frames_.back();
    // Folding the previous pending item first means `pending` always holds just the latest item.
    fold(f);
    f.pending = x;
    f.any = true;
    return {};
  }
  std::expected<void, std::string> item(Wordness w) { return add(atom(w)); }

  // A repetition of the last item; one that may be absent makes the item nullable.
  void quantify(bool may_be_empty) {
    Frame& f = frames_.back();
    // "+" and "{n}" with n > 0 leave the item as it was; the sides stay the same because
    // repetition repeats the same item.
    if (f.pending && may_be_empty) f.pending->nullable = true;
  }

  std::expected<std::size_t, std::string> after_item(std::size_t next) {
    if (auto q = quantifier_at(p_, next)) {
      // The quantifier is copied verbatim after the item it applies to.
      out().append(p_.substr(next, q->length));
      quantify(q->may_be_empty);
      return next + q->length;
    }
    return next;
  }

  std::string& out() { return r_.body; }
  void bracketed(std::string_view items, bool negated = false) {
    out() += negated ? "[^" : "[";
    out() += items;
    out() += "]";
  }

  std::expected<std::size_t, std::string> token(std::size_t i) {
    char c = p_[i];
    if (c == '\\') return escape(i);
    if (c == '[') return char_class(i);
    if (c == '(') return open_group(i);
    if (c == ')') {
      out() += ')';
      // At the top level there is no frame to close, so a Mixed atom stands in and the ")" is
      // still copied.
      Info group = atom(Wordness::Mixed);  // an unbalanced ")" is left to RE2 to report
      // The closed group becomes one item of the enclosing level, so a quantifier after ")"
      // applies to the whole group.
      if (frames_.size() > 1) {
        fold(frames_.back());
        group = whole(frames_.back());
        frames_.pop_back();
      }
      if (auto e = add(group); !e) return std::unexpected(e.error());
      return after_item(i + 1);
    }
    if (c == '|') {
      if (r_.trailing != Edge::None) return std::unexpected(std::string(kMiddleBoundary));
      Frame& f = frames_.back();
      fold(f);
      // The finished alternative joins the others and a new empty sequence starts; `any` keeps a
      // later \b from being taken as leading.
      f.alternatives = whole(f);
      f.seq = Info{};
      f.any = true;
      if (frames_.size() == 1) top_alternation_ = true;
      out() += '|';
      return i + 1;
    }
    if (c == '^' || c == '$') {
      out() += c;
      // Anchors are zero-width items, so a following quantifier falls into the unquantifiable
      // branch below.
      if (auto e = add(zero_width()); !e) return std::unexpected(e.error());
      return i + 1;
    }
    if (c == '.') {
      out() += c;
      if (auto e = item(Wordness::Mixed); !e) return std::unexpected(e.error());
      return after_item(i + 1);
    }
    // A repetition operator with nothing to repeat: copied unchanged, and RE2 reports it.
    if (auto q = quantifier_at(p_, i)) {
      // A repetition with nothing to repeat: RE2 reports it.
      out().append(p_.substr(i, q->length));
      return i + q->length;
    }
    // Any other byte starts a literal character, copied as a whole UTF-8 sequence.
    std::size_t n = utf8_length(p_, i);
    out().append(p_.substr(i, n));
    if (auto e = item(literal_wordness(p_, i, n)); !e) return std::unexpected(e.error());
    return after_item(i + n);
  }

  std::expected<std::size_t, std::string> escape(std::size_t i) {
    if (i + 1 >= p_.size()) {
      out() += '\\';  // trailing backslash: RE2 reports it
      return i + 1;
    }
    char e = p_[i + 1];
    Wordness w = Wordness::Mixed;
    switch (e) {
      // \D and \S (and anything left at Mixed) contain both word and non-word characters.
      case 'd': bracketed(sets_.digit); w = Wordness::Word; break;
      case 'D': bracketed(sets_.non_digit); break;
      case 'w': bracketed(sets_.word); w = Wordness::Word; break;
      case 'W': bracketed(sets_.word, true); w = Wordness::NonWord; break;
      case 's': bracketed(sets_.space); w = Wordness::NonWord; break;
      case 'S': bracketed(sets_.non_space); break;
      case 'b':
      case 'B': return boundary(i, e == 'b' ? Edge::Boundary : Edge::NotBoundary);
      case 'p':
      case 'P': {
        std::size_t n = property_length(p_, i);
        out().append(p_.substr(i, n));
        if (auto r = item(property_wordness(p_.substr(i, n))); !r)
          return std::unexpected(r.error());
        return after_item(i + n);
      }
      case 'Q': {
        // "\Q...\E" is copied unchanged and counts as one Mixed item; without "\E" it runs to the
        // end of the pattern.
        std::size_t end = p_.find("\\E", i + 2);
        std::size_t stop = end == std::string_view::npos ? p_.size() : end + 2;
        out().append(p_.substr(i, stop - i));
        if (auto r = item(Wordness::Mixed); !r) return std::unexpected(r.error());
        return after_item(stop);
      }
      case 'A':
      case 'z': {
        out().append(p_.substr(i, 2));
        if (auto r = add(zero_width()); !r) return std::unexpected(r.error());
        return i + 2;
      }
      // These control escapes name characters that are never in \w.
      case 'n': case 't': case 'r': case 'f': case 'v': case 'a':
        out().append(p_.substr(i, 2));
        w = Wordness::NonWord;
        break;
      case 'x': return hex_escape(i);
      // "\012" copies four bytes: j starts at the first digit and stops after three digits at
      // most.
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        // An octal character code of up to three digits; its wordness is not examined.
        std::size_t j = i + 1;
        while (j < p_.size() && j < i + 4 && p_[j] >= '0' && p_[j] <= '7') ++j;
        out().append(p_.substr(i, j - i));
        if (auto r = item(Wordness::Mixed); !r) return std::unexpected(r.error());
        return after_item(j);
      }
      default: {
        // An escaped character is copied with all its UTF-8 bytes; "\." gives NonWord and "\_"
        // gives Word, since "_" is in \p{Pc}.
        std::size_t n = utf8_length(p_, i + 1);
        out().append(p_.substr(i, 1 + n));
        unsigned char u = static_cast<unsigned char>(e);
        // An escaped punctuation or non-ASCII character stands for itself; other letters and
        // digits are RE2 escapes (\x, \C, octal) whose set is not examined here.
        if (u >= 0x80 || !std::isalnum(u)) w = literal_wordness(p_, i + 1, n);
        if (auto r = item(w); !r) return std::unexpected(r.error());
        return after_item(i + 1 + n);
      }
    }
    // Shared tail for the class and control escapes, which are always two bytes.
    if (auto r = item(w); !r) return std::unexpected(r.error());
    return after_item(i + 2);
  }

  // "\xhh" or "\x{h...}": one character given by its code.
  std::expected<std::size_t, std::string> hex_escape(std::size_t i) {
    // Braced form: digits run to "}" and the end is just past it; bare form: up to two digits,
    // e.g. "\x41" is the code 0x41, a word character.
    std::size_t j = i + 2;
    std::size_t digits_end;
    std::size_t stop;
    if (j < p_.size() && p_[j] == '{') {
      digits_end = p_.find('}', j);
      if (digits_end == std::string_view::npos) digits_end = p_.size();
      ++j;
      stop = std::min(digits_end + 1, p_.size());
    } else {
      digits_end = std::min(j + 2, p_.size());
      stop = digits_end;
    }
    std::uint32_t code = 0;
    // At most 8 hex digits, so the code always fits in 32 bits; "\x{}" or a bad digit leaves it
    // Mixed.
    bool valid = j < digits_end && digits_end - j <= 8;
    for (std::size_t k = j; valid && k < digits_end; ++k) {
      char h = p_[k];
      int v = h >= '0' && h <= '9' ? h - '0'
              : h >= 'a' && h <= 'f' ? h - 'a' + 10
              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                     : -1;
      if (v < 0) valid = false;
      code = code * 16 + static_cast<std::uint32_t>(v < 0 ? 0 : v);
    }
    out().append(p_.substr(i, stop - i));
    Wordness w = Wordness::Mixed;
    // Only a Unicode scalar value (at most 0x10FFFF and not a surrogate) is encoded and
    // classified; otherwise it stays Mixed and RE2 judges the escape.
    if (valid && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
      std::string c = encode(code);
      w = is_word_char(c, 0, c.size()) ? Wordness::Word : Wordness::NonWord;
    }
    if (auto r = item(w); !r) return std::unexpected(r.error());
    return after_item(stop);
  }

  // UTF-8 encoding of c in 1 to 4 bytes; callers pass only scalar values.
  static std::string encode(std::uint32_t c) {
    std::string s;
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
  }

  // A boundary at the start of the pattern is decided by the first character the whole pattern
  // matches (known at the end); one at the end by the last character matched before it.
  std::expected<std::size_t, std::string> boundary(std::size_t i, Edge edge) {
    // Inside a group, or after a trailing boundary, a boundary cannot be decided exactly.
    if (r_.trailing != Edge::None || frames_.size() > 1)
      return std::unexpected(std::string(kMiddleBoundary));
    Frame& top = frames_.front();
    // Nothing matched yet at the top level: this is the leading boundary, and its place in `body`
    // is kept for the group inserted later. For "(?i)\bfoo" the flag group adds no item, so the
    // position is just after "(?i)".
    if (!top.any && r_.leading == Edge::None) {
      r_.leading = edge;
      r_.leading_at = out().size();
      return i + 2;
    }
    fold(top);
    // With top-level alternatives the last character is Mixed; otherwise it must come from a
    // sequence that never matches empty.
    Wordness last = top.alternatives ? Wordness::Mixed : known(top.seq, top.seq.last);
    if (last == Wordness::Mixed) return std::unexpected(std::string(kMixedBoundary));
    r_.trailing = edge;
    r_.last = last;
    return i + 2;
  }

  std::expected<std::size_t, std::string> open_group(std::size_t i) {
    if (r_.trailing != Edge::None) return std::unexpected(std::string(kMiddleBoundary));
    std::size_t j = i + 1;
    if (j < p_.size() && p_[j] == '?') {
      // "(?flags)" sets flags for the rest of the group and is no item; "(?flags:", "(?:" and
      // "(?P<name>" open a group and are copied whole.
      ++j;
      while (j < p_.size() && (std::isalpha(static_cast<unsigned char>(p_[j])) || p_[j] == '-')) ++j;
      // "(?i)" or "(?i-s)" alone: copied, with no new frame and no item.
      if (j < p_.size() && p_[j] == ')') {
        out().append(p_.substr(i, j + 1 - i));
        return j + 1;
      }
      // After "(?flags:" or "(?P<name>", j is past ':' or '>'; a plain "(" copies just itself.
      if (j < p_.size() && p_[j] == ':') {
        ++j;
      } else if (j < p_.size() && p_[j] == '<') {
        std::size_t close = p_.find('>', j);
        j = close == std::string_view::npos ? p_.size() : close + 1;
      }
    }
    frames_.emplace_back();
    out().append(p_.substr(i, j - i));
    return j;
  }

  // Rebuilds a class item by item, putting the chosen sets in place of the class escapes; \W
  // cannot be written inside an RE2 class, so it is only noted.
  std::expected<std::size_t, std::string> char_class(std::size_t i) {
    std::size_t j = i + 1;
    bool negated = false;
    if (j < p_.size() && p_[j] == '^') {
      negated = true;
      ++j;
    }
    std::string items;
    bool non_word = false;
    bool first = true;
    // A "]" right after "[" or "[^" is a literal, as in "[]a]".
    while (j < p_.size() && (p_[j] != ']' || first)) {
      first = false;
      // A POSIX item such as "[:alpha:]" is copied whole.
      if (p_[j] == '[' && j + 1 < p_.size() && p_[j + 1] == ':') {
        std::size_t close = p_.find(":]", j + 2);
        if (close != std::string_view::npos) {
          items.append(p_.substr(j, close + 2 - j));
          j = close + 2;
          continue;
        }
      }
      if (p_[j] == '\\' && j + 1 < p_.size()) {
        char e = p_[j + 1];
        switch (e) {
          case 'd': items += sets_.digit; j += 2; continue;
          case 'D': items += sets_.non_digit; j += 2; continue;
          case 'w': items += sets_.word; j += 2; continue;
          case 's': items += sets_.space; j += 2; continue;
          case 'S': items += sets_.non_space; j += 2; continue;
          // \W is left out of the items and added back as an alternative below.
          case 'W': non_word = true; j += 2; continue;
          case 'p':
          case 'P': {
            std::size_t n = property_length(p_, j);
            items.append(p_.substr(j, n));
            j += n;
            continue;
          }
          // Other escapes are copied with the full UTF-8 character they escape.
          default: {
            std::size_t n = utf8_length(p_, j + 1);
            items.append(p_.substr(j, 1 + n));
            j += 1 + n;
            continue;
          }
        }
      }
      std::size_t n = utf8_length(p_, j);
      items.append(p_.substr(j, n));
      j += n;
    }
    if (j >= p_.size()) {
      // Unterminated class: hand it to RE2 as written so that it reports the error.
      out().append(p_.substr(i));
      return p_.size();
    }
    ++j;  // the closing bracket
    if (non_word && negated) return std::unexpected(std::string(kNegatedNonWord));
    auto bracket = [&](std::string_view body) {
      out() += '[';
      if (negated) out() += '^';
      // A leading "^" in an un-negated body is escaped; "[\W^]" would otherwise become "[^]".
      if (!body.empty() && body.front() == '^' && !negated) out() += '\\';
      out() += body;
      out() += ']';
    };
    if (!non_word) {
      bracket(items);
    } else if (items.empty()) {
      bracketed(sets_.word, true);
    } else {
      out() += "(?:";
      bracket(items);
      out() += "|";
      bracketed(sets_.word, true);
      out() += ")";
    }
    // A class's content is not examined, so it always counts as Mixed.
    if (auto e = item(Wordness::Mixed); !e) return std::unexpected(e.error());
    return after_item(j);
  }

  std::string_view p_;
  const ClassItems& sets_;
  RewrittenPattern r_;
  // frames_.front() is the top level and back() the innermost open group; the top frame is never
  // popped.
  std::vector<Frame> frames_{Frame{}};
  bool top_alternation_ = false;
};

}  // namespace

// The word set is compiled once and never freed; ANCHOR_BOTH makes the range match only if it is
// exactly one character of the set, so an empty range is never a word character.
bool is_word_char(std::string_view text, std::size_t begin, std::size_t end) {
  static const re2::RE2* const word = [] {
    re2::RE2::Options o;
    o.set_log_errors(false);
    return new re2::RE2(std::string("[") + std::string(kWordItems) + "]", o);
  }();
  return word->Match(text, begin, end, re2::RE2::ANCHOR_BOTH, nullptr, 0);
}

const ClassItems& unicode_items() {
  // \D is written as the negated Nd property.
  static const ClassItems items{"\\p{Nd}", "\\P{Nd}", kWordItems, kSpaceItems, kNonSpaceItems};
  return items;
}

const ClassItems& ascii_items() {
  // ASCII forms: \D is every code point but 0-9, and \s is tab through carriage return plus space;
  // \S keeps the Unicode set.
  static const ClassItems items{"0-9", "\\x{0}-/:-\\x{10FFFF}", "0-9A-Z_a-z", "\\t-\\r ",
                                kNonSpaceItems};
  return items;
}

std::expected<RewrittenPattern, std::string> rewrite_pattern(std::string_view pattern,
                                                             const ClassItems& items) {
  // A fresh Rewriter for every call, since run moves its result out.
  return Rewriter(pattern, items).run();
}

}  // namespace regex::detail
