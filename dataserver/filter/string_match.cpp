/*
 * Matches wildcard patterns, searches for substrings and compares strings of unequal length, with
 * the missing tail of a text taken as padding where the field has room for it. The functions keep
 * no state and write to none of their inputs. ComparePattern relies on starredQuestion to read its
 * wildcards, and containsPadded relies on comparePadded for a needle that runs past the end of the
 * text.
 */
#include "string_match.h"

#include <algorithm>
#include <cstring>

#include "codes.h"

namespace qlbsieve {

bool starredQuestion(const uint8_t* pattern, int32_t i) {
  if (pattern[i] != '?') return false;
  int32_t j = i - 1;
  while (j >= 0 && pattern[j] == '?') --j;
  return j >= 0 && pattern[j] == '*';
}

int32_t ComparePattern(const uint8_t* data, int32_t dataLen, const uint8_t* pattern,
                       int32_t patternLen, int32_t fieldLen) {
  if (dataLen == 0 && patternLen == 0) return kTrue;
  int64_t limit = dataLen;
  // The positions that can be matched, padding included. There is no need for more padding than
  // the pattern is long: 3 bytes of data in a field of 10 with a pattern of 4 give 7.
  if (fieldLen > dataLen) limit = std::min<int64_t>(fieldLen, int64_t(dataLen) + patternLen);
  if (patternLen > 2 * limit + 1) return kNotFound;

  int64_t d = 0;
  int32_t p = 0;
  bool starSeen = false;
  // True while the next element after a star has yet to be noted as the place to retry from.
  bool fresh = true;
  int32_t backP = 0;
  int64_t backD = 0;
  auto effective = [&](int32_t i) -> uint8_t {
    return starredQuestion(pattern, i) ? '*' : pattern[i];
  };

  // The pattern is tied to the start of the data only. Once it is used up the result is kTrue, so
  // "AB" matches "ABCD".
  while (p < patternLen) {
    const uint8_t c = effective(p);
    if (c == '?') {
      if (starSeen && fresh) {
        backP = p;
        backD = d;
        fresh = false;
      }
      if (d >= limit) return kNotFound;
      ++p;
      ++d;
    } else if (c == '*') {
      starSeen = true;
      fresh = true;
      ++p;
      if (p < patternLen) {
        const uint8_t next = pattern[p];
        if (next == '?') {
          // Acts as a further "*" once at least one position is left.
          if (d >= limit) return kNotFound;
        } else if (next != '*') {
          while (d < dataLen && data[d] != next) ++d;
          if (d >= limit) return kNotFound;
          if (d >= dataLen) {
            if (next != ' ') return kNotFound;
            ++d;
          }
        }
      }
    } else {
      if (starSeen && fresh) {
        backP = p;
        backD = d;
        fresh = false;
      }
      if (d >= limit) return kNotFound;
      if ((d < dataLen && data[d] == c) || (d >= dataLen && c == ' ')) {
        ++p;
        ++d;
      } else if (starSeen) {
        // Retries the part after the last star one position further on. For "*ab" on "aab", the
        // "b" fails at position 1, the retry starts there and matches. Each retry starts later
        // than the one before, so the loop ends.
        p = backP;
        d = backD + 1;
        fresh = true;
      } else {
        return kNotFound;
      }
    }
  }
  return kTrue;
}

int32_t containsBytes(const uint8_t* hay, int32_t hayLen, const uint8_t* needle,
                      int32_t needleLen) {
  if (needleLen <= 0 || needleLen > hayLen) return 0;
  for (int32_t o = 0; o <= hayLen - needleLen; ++o) {
    if (hay[o] == needle[0] && std::memcmp(hay + o + 1, needle + 1, size_t(needleLen - 1)) == 0)
      return 1;
  }
  return 0;
}

int32_t comparePadded(const uint8_t* a, int32_t lenA, const uint8_t* b, int32_t lenB, uint8_t pad) {
  const int32_t common = std::min(lenA, lenB);
  if (common > 0) {
    int r = std::memcmp(a, b, size_t(common));
    if (r != 0) return r < 0 ? -1 : 1;
  }
  if (lenA == lenB) return 0;
  const uint8_t* longer = lenA > lenB ? a : b;
  const int32_t longLen = std::max(lenA, lenB);
  // Turns a verdict on the longer string's tail into one on a against b.
  const int sign = lenA > lenB ? 1 : -1;
  const int8_t first = int8_t(longer[common]);
  if (first != int8_t(pad)) return first > int8_t(pad) ? sign : -sign;
  for (int32_t i = common; i < longLen; ++i) {
    if (longer[i] != pad) return longer[i] > pad ? sign : -sign;
  }
  return 0;
}

int32_t containsPadded(const uint8_t* text, int32_t textLen, const uint8_t* needle,
                       int32_t needleLen, int32_t fieldLen, uint8_t pad) {
  if (needleLen <= 0 || fieldLen < needleLen) return 0;
  for (int32_t o = 0; o < textLen; ++o) {
    if (text[o] != needle[0]) continue;
    // In a field of 4, the text "AB" contains "B " at position 1, with the blank matched by
    // padding. A needle that would pass the end of the field stops the search, as later positions
    // only reach further.
    if (int64_t(o) + needleLen <= textLen) {
      if (std::memcmp(text + o, needle, size_t(needleLen)) == 0) return 1;
    } else if (int64_t(o) + needleLen > fieldLen) {
      break;
    } else if (comparePadded(text + o, textLen - o, needle, needleLen, pad) == 0) {
      return 1;
    }
  }
  // Only a needle made up entirely of padding can start after the text. A text of 3 and a needle
  // of 2 need a field of at least 5.
  if (needle[0] != pad) return 0;
  for (int32_t i = 1; i < needleLen; ++i) {
    if (needle[i] != needle[0]) return 0;
  }
  return int64_t(textLen) + needleLen <= fieldLen ? 1 : 0;
}

}  // namespace qlbsieve
