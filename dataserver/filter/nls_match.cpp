/*
 * Matches UTF-8 text against LIKE patterns and compares substrings, one locale character at a
 * time. localeSubstring walks to the substring, cuts it to the compare length and hands it to
 * CompareNLSPattern or to the collation compare. CompareNLSPattern works out how far blank padding
 * may reach and lets NlsMatcher run the pattern. Offsets count bytes and move on by the character
 * lengths from charAt. A locale failure is kept apart from a mismatch and comes back as
 * kNlsFailed.
 */
#include "nls_match.h"

#include <algorithm>

#include "codes.h"
#include "string_match.h"
#include "sys_seam.h"

namespace qlbsieve {

namespace {

const uint8_t kBlank[1] = {' '};

// Byte length of the character at pos, kept inside the buffer.
int32_t charAt(nls::Locale* loc, const uint8_t* buf, int64_t pos, int64_t len, int32_t& status) {
  int32_t n = nls::byteLength(loc, buf + pos, status);
  // A length below 1, as byteLength gives for a null locale, becomes 1 so that the callers' loops
  // still move on. The next line handles a character cut off by the end: 3 bytes long with 2 left
  // counts as 2.
  if (n < 1) n = 1;
  if (pos + n > len) n = int32_t(len - pos);
  return n;
}

// Keeps pointers to the data and pattern without copying them, so both must outlive run. failed_
// stays set after the first locale error, while status_ is reset by the next length lookup.
class NlsMatcher {
 public:
  NlsMatcher(const uint8_t* data, int32_t dataLen, const uint8_t* pat, int32_t patLen,
             nls::Locale* loc)
      : data_(data), dataLen_(dataLen), pat_(pat), patLen_(patLen), loc_(loc) {}

  int32_t run(int64_t limit) {
    int64_t d = 0;
    int32_t p = 0;
    bool starSeen = false, fresh = true;
    // Where to resume after a mismatch: the pattern position behind the last star and the data
    // position tried for it. With pattern *ab and data aab the first try fails at offset 1, so p
    // returns to 1 and d becomes 1, where ab matches.
    int32_t backP = 0;
    int64_t backD = 0;
    while (p < patLen_) {
      const int32_t pn = patChar(p);
      if (failed_) return error(d, p, limit);
      const bool single = pn == 1;
      const bool isStar = single && (pat_[p] == '*' || starredQuestion(pat_, p));
      const bool isQuestion = single && pat_[p] == '?' && !isStar;
      if (isQuestion) {
        if (starSeen && fresh) {
          backP = p;
          backD = d;
          fresh = false;
        }
        if (d >= limit) return kNotFound;
        p += pn;
        d += dataStep(d);
      } else if (isStar) {
        starSeen = true;
        fresh = true;
        ++p;
        if (p < patLen_) {
          const int32_t nn = patChar(p);
          const bool nextSingle = nn == 1;
          if (nextSingle && pat_[p] == '?') {
            if (d >= limit) return kNotFound;
          } else if (!(nextSingle && pat_[p] == '*')) {
            // Skips to data that matches the character after the star. The search stops at the end
            // of the real data; beyond it only a blank in the pattern can go on.
            while (d < dataLen_ && !matches(p, nn, d)) {
              if (failed_) return error(d, p, limit);
              d += dataStep(d);
            }
            if (failed_) return error(d, p, limit);
            if (d >= limit) return kNotFound;
            if (d >= dataLen_) {
              if (!(nextSingle && pat_[p] == ' ')) return kNotFound;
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
        const bool ok = matches(p, pn, d);
        if (failed_) return error(d, p, limit);
        if (ok) {
          p += pn;
          d += dataStep(d);
        } else if (starSeen) {
          p = backP;
          d = backD + dataStep(backD);
          // Makes the next round record the new start, so a further mismatch moves one character
          // on instead of retrying the same place.
          fresh = true;
        } else {
          return kNotFound;
        }
      }
      if (failed_) return error(d, p, limit);
    }
    return kTrue;
  }

 private:
  int32_t patChar(int32_t p) {
    return charAt(loc_, pat_, p, patLen_, status_) + (status_ ? fail() : 0);
  }
  int32_t dataStep(int64_t d) {
    if (d >= dataLen_) return 1;
    int32_t n = charAt(loc_, data_, d, dataLen_, status_);
    if (status_) fail();
    return n;
  }
  // The pattern character at p against the data character at d (a blank in the padding).
  bool matches(int32_t p, int32_t pn, int64_t d) {
    const uint8_t* dc = kBlank;
    int32_t dn = 1;
    if (d < dataLen_) {
      dc = data_ + d;
      dn = charAt(loc_, data_, d, dataLen_, status_);
      if (status_) {
        fail();
        return false;
      }
    }
    int32_t st = 0;
    // Both lengths are in bytes, so the character-count bit is cleared: 0x800000a4 becomes
    // 0x80000024. Otherwise a 2-byte character would be taken as two characters.
    const int32_t c =
        nls::strcoll(loc_, pat_ + p, pn, dc, dn, kCollCharsExact & ~nls::kCharCounts, st);
    if (st != 0) {
      status_ = st;
      fail();
      return false;
    }
    return c == 0;
  }
  int32_t fail() {
    failed_ = true;
    return 0;
  }
  int32_t error(int64_t d, int32_t p, int64_t limit) {
    if (sys::traceOn(sys::kError)) {
      sys::tracef("Like NLS1 Error rc=%d status=%d len=%d/%d patlen=%d at offset %d patoffs %d ",
                  int(kNlsFailed), int(status_), int(dataLen_), int(limit), int(patLen_), int(d),
                  int(p));
      sys::traceDump(data_, dataLen_);
      sys::traceDump(pat_, patLen_);
    }
    return kNlsFailed;
  }

  const uint8_t* data_;
  int32_t dataLen_;
  const uint8_t* pat_;
  int32_t patLen_;
  nls::Locale* loc_;
  int32_t status_ = 0;
  bool failed_ = false;
};

}  // namespace

int32_t CompareNLSPattern(const uint8_t* data, int32_t dataLen, const uint8_t* pattern,
                          int32_t patternLen, int32_t fieldLen, nls::Locale* locale) {
  if (dataLen <= 0 || patternLen <= 0) return kTrue;
  int64_t limit = dataLen;
  // A field longer than its data counts as blank-padded, by at most one byte per pattern byte:
  // data 3, pattern 4 and field 100 give a limit of 7.
  if (fieldLen > dataLen) limit = std::min<int64_t>(fieldLen, int64_t(dataLen) + patternLen);
  if (patternLen > 4 * limit + 3) return kNotFound;
  return NlsMatcher(data, dataLen, pattern, patternLen, locale).run(limit);
}

int32_t bytesOfChars(nls::Locale* locale, const uint8_t* text, int32_t len, int32_t n,
                     int32_t& chars, int32_t& status) {
  int32_t off = 0;
  chars = 0;
  status = 0;
  while (chars < n && off < len) {
    off += charAt(locale, text, off, len, status);
    if (status) return off;
    ++chars;
  }
  return off;
}

int32_t localeSubstring(Element& e, const uint8_t* text, int32_t textLen) {
  nls::Locale* loc = e.filter->locale.get();
  auto& s = e.scratch;
  const bool like = e.op == kOpLike;
  const int32_t want = e.cmpLen;
  int32_t st = 0;
  const int64_t start = e.substrStart;

  int32_t walked = 0;
  int32_t off = 0;
  while (walked < start && off < textLen) {
    off += charAt(loc, text, off, textLen, st);
    if (st) break;
    ++walked;
  }
  s.subByteOff = off;
  s.subChars = walked;
  s.subByteLen = 0;

  // Used when the text ends before the substring starts, so that the compare still has one blank
  // to work on; subByteLen then stays 0.
  const uint8_t* part = kBlank;
  int32_t partLen = 1;
  int32_t partChars = 1;
  if (!st && walked == start && off < textLen) {
    part = text + off;
    partLen = bytesOfChars(loc, part, textLen - off, want, partChars, st);
    s.subByteLen = partLen;
  }
  int32_t result = 0;
  if (!st) {
    if (like) {
      // Each missing character counts as one blank byte: with 5 characters wanted and 3 found in 4
      // bytes, the field is 4 + 2 = 6.
      const int32_t field = part == kBlank ? want : partLen + (want - partChars);
      result = CompareNLSPattern(part, partLen, e.value2.data, e.secondLen, field, loc);
      if (result == kNlsFailed) st = kNlsFailed;
    } else {
      int32_t litChars = 0;
      const int32_t litLen = bytesOfChars(loc, e.value2.data, e.secondLen, want, litChars, st);
      if (!st) result = nls::strcoll(loc, part, partLen, e.value2.data, litLen, kCollBytesTrim, st);
    }
  }
  if (st) {
    e.lastCompare = st;
    return kNlsFailed;
  }
  e.lastCompare = result;
  // kTrue here says that a result is ready, not that the text matched; the outcome is in
  // lastCompare.
  return kTrue;
}

}  // namespace qlbsieve
