// The leading literal of a regular expression, read conservatively from its text.
#include "pattern_literal.h"

#include <unicode/uregex.h>

namespace xdpudp {
namespace {

// Flags under which a plain character of the pattern matches exactly itself and the
// pattern's text is read with its usual syntax.
constexpr uint32_t kPlainFlags = UREGEX_UNIX_LINES | UREGEX_DOTALL | UREGEX_MULTILINE |
                                 UREGEX_UWORD | UREGEX_ERROR_ON_UNKNOWN_ESCAPES;

bool IsPrintableAscii(char16_t c) { return c >= 0x20 && c <= 0x7E; }

bool IsAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Characters with a meaning of their own outside a set.
bool IsMeta(char16_t c) {
  return std::u16string_view(u"\\^$.|?*+()[]{}").find(c) != std::u16string_view::npos;
}

bool IsQuantifier(char16_t c) { return c == u'?' || c == u'*' || c == u'+' || c == u'{'; }

// Skips a set that starts at pattern[at] ('['); the index behind its ']', or npos when
// its end is not plain: a set inside it, a quoted or braced piece, a ']' that the engine
// could take as a member, no end at all. Only a set whose end is sure lets what follows
// be read as outside it.
size_t SkipSet(std::u16string_view pattern, size_t at) {
  size_t i = at + 1;
  if (i < pattern.size() && pattern[i] == u'^') ++i;
  if (i < pattern.size() && pattern[i] == u']') return std::u16string_view::npos;
  for (; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    if (c == u']') return i + 1;
    if (c == u'[' || c == u'{') return std::u16string_view::npos;
    if (c == u'\\') {
      if (i + 1 >= pattern.size() || pattern[i + 1] == u'Q') return std::u16string_view::npos;
      ++i;
    }
  }
  return std::u16string_view::npos;
}

// Whether everything behind the leading literal leaves it required at the start of every
// match: no alternative at the top level, no flag or comment group (which could change
// how the rest reads), no \G, and sets and quotes whose ends are sure.
bool RestKeepsLiteral(std::u16string_view pattern, size_t from) {
  int depth = 0;
  for (size_t i = from; i < pattern.size();) {
    const char16_t c = pattern[i];
    if (c == u'\\') {
      if (i + 1 >= pattern.size()) return false;
      const char16_t next = pattern[i + 1];
      if (next == u'G') return false;
      if (next == u'Q') {
        const size_t end = pattern.find(u"\\E", i + 2);
        if (end == std::u16string_view::npos) return depth == 0;  // quoted to the end
        i = end + 2;
        continue;
      }
      i += 2;
      continue;
    }
    if (c == u'[') {
      i = SkipSet(pattern, i);
      if (i == std::u16string_view::npos) return false;
      continue;
    }
    if (c == u'(') {
      if (i + 1 < pattern.size() && pattern[i + 1] == u'?') {
        const char16_t kind = i + 2 < pattern.size() ? pattern[i + 2] : u'\0';
        if (kind != u':' && kind != u'=' && kind != u'!' && kind != u'<' && kind != u'>')
          return false;
      }
      ++depth;
    } else if (c == u')') {
      if (--depth < 0) return false;
    } else if (c == u'|' && depth == 0) {
      return false;
    }
    ++i;
  }
  return depth == 0;
}

}  // namespace

std::string LeadingLiteral(std::u16string_view pattern, uint32_t flags) {
  if ((flags & ~kPlainFlags) != 0) return "";
  std::string literal;
  size_t i = 0;
  while (i < pattern.size()) {
    const char16_t c = pattern[i];
    if (c == u'\\') {
      // An escaped mark stands for itself; letters and digits name classes, anchors,
      // references or code points.
      if (i + 1 >= pattern.size()) return "";
      const char16_t escaped = pattern[i + 1];
      if (!IsPrintableAscii(escaped) || IsAsciiAlnum(escaped)) break;
      literal.push_back(static_cast<char>(escaped));
      i += 2;
      continue;
    }
    if (IsMeta(c) || !IsPrintableAscii(c)) break;
    literal.push_back(static_cast<char>(c));
    ++i;
  }
  // A quantifier behind the run applies to its last character only.
  if (i < pattern.size() && IsQuantifier(pattern[i]) && !literal.empty()) literal.pop_back();
  if (literal.empty() || !RestKeepsLiteral(pattern, i)) return "";
  return literal;
}

}  // namespace xdpudp
