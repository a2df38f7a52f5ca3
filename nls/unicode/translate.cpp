// NLS2_TranslateString: one-pass translation between two code pages, or,
// with the blank-handling options, through a UTF-16 work buffer.
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>

#include "converter_cache.h"
#include "nls2_internal.h"
#include "text_length.h"
#include "trace.h"
#include "work_buffer.h"

namespace qlctext {
namespace {

// Translates text between two code pages by one of two routes. NLS2_TranslateString checks the
// arguments, borrows a converter for each side from the thread's cache and packs the call into a
// Request. With no option, or just the terminator, ICU converts straight into the destination;
// other accepted options go through UTF-16, where trailing blanks are removed and, if asked, put
// back. Both routes return the bytes written and report through status, where a positive value is
// a failure and a negative one a warning.
constexpr uint32_t kKnownOptions =
    NLS2_NULL_TERMINATE | NLS2_STRING_FILL | NLS2_STRING_TRAILING | NLS2_STRIP_TRAILING;

struct Request {
  char* dest;
  int32_t destLength;
  const char* source;
  int32_t sourceLength;  // measured when the caller's length was negative
  bool terminatedSource;  // the caller's length was exactly -1
  uint32_t options;
};

// Writes a terminator of the destination's width after the output when it
// fits; false when it does not.
bool terminate(char* dest, int32_t destLength, int32_t written, int32_t width) {
  // With 7 bytes of room, 6 written and a width of 2, one byte is left and nothing is stored.
  if (destLength - written < width) return false;
  // One, two or four bytes, stored in place: a call to memset would cost more.
  char* at = dest + written;
  at[0] = 0;
  if (width > 1) at[1] = 0;
  if (width > 2) at[2] = 0;
  if (width > 3) at[3] = 0;
  if (width > 4) std::memset(at + 4, 0, static_cast<size_t>(width - 4));
  return true;
}

int32_t translateDirect(const Request& req, UConverter* from, UConverter* to,
                        int32_t terminatorWidth, int32_t* consumed, int32_t* status) {
  char* target = req.dest;
  const char* source = req.source;
  UErrorCode err = U_ZERO_ERROR;
  // The two true arguments reset both converters first and flush at the end, so the call starts
  // from the initial shift state and a stateful page gets its closing shift. The null pivot
  // arguments let ICU use its own intermediate buffer.
  ucnv_convertEx(to, from, &target, req.dest + req.destLength, &source,
                 req.source + req.sourceLength, nullptr, nullptr, nullptr, nullptr, true, true,
                 &err);
  if (U_FAILURE(err)) {
    *status = err;
    return 0;
  }
  *consumed = static_cast<int32_t>(source - req.source);
  int32_t written = static_cast<int32_t>(target - req.dest);
  // ICU reports this when the output fills the destination exactly. There is no room for a
  // terminator then, so the count is returned as it is.
  if (err == U_STRING_NOT_TERMINATED_WARNING) {
    *status = err;
    return written;
  }
  // The zero is written whenever it fits, but it is counted only if the caller asked for it or
  // passed a source length of -1.
  bool counted = req.options == NLS2_NULL_TERMINATE || req.terminatedSource;
  if (terminate(req.dest, req.destLength, written, terminatorWidth)) {
    if (counted) written += terminatorWidth;
  } else if (counted) {
    // Room for part of a wide terminator only: the output is not terminated.
    *status = U_STRING_NOT_TERMINATED_WARNING;
  }
  return written;
}

// Zeroes trailing blanks and U+0000 of the text; returns the blanks zeroed.
int32_t stripTrailingBlanks(char16_t* text, int32_t length) {
  int32_t blanks = 0;
  int32_t end = length;
  while (end > 0) {
    int32_t start = end;
    UChar32 c;
    // U16_PREV steps back over a whole code point, so a surrogate pair is tested and kept as one
    // character.
    U16_PREV(text, 0, start, c);
    if (c != 0 && !u_isblank(c)) break;
    std::fill(text + start, text + end, u'\0');
    // Zeros are removed but not counted, since the count decides how many blanks
    // NLS2_STRING_TRAILING puts back.
    if (c != 0) ++blanks;
    end = start;
  }
  return blanks;
}

// Bytes of one blank in the destination code page (at least 1).
int32_t blankWidth(UConverter* to) {
  const char16_t blank = u' ';
  UErrorCode err = U_ZERO_ERROR;
  int32_t width = ucnv_fromUChars(to, nullptr, 0, &blank, 1, &err);
  // The width is used as a divisor, so a failed measurement must not yield 0.
  return width > 0 ? width : 1;
}

int32_t translateThroughBuffer(RAS1_EPB* trace, const Request& req, UConverter* from,
                               UConverter* to, int32_t terminatorWidth, int32_t* status) {
  UErrorCode err = U_ZERO_ERROR;
  // A null buffer makes this a measuring call: the overflow error is the expected outcome and the
  // return value is the number of units needed.
  int32_t units = ucnv_toUChars(from, nullptr, 0, req.source, req.sourceLength, &err);
  if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR) {
    *status = err;
    return 0;
  }
  // Padding can extend the text up to destLength units, which may exceed the source's own length.
  // The extra unit holds the zero that ends the scan for the text's length.
  WorkBuffer buffer(trace, __LINE__, std::max(units, req.destLength) + 1);
  if (buffer.data() == nullptr) {
    *status = NLS2_NO_MEMORY;
    return 0;
  }
  char16_t* text = buffer.data();
  // ICU calls return at once when handed a failure code, so the overflow left by measuring has to
  // be cleared first.
  err = U_ZERO_ERROR;
  ucnv_toUChars(from, text, units, req.source, req.sourceLength, &err);
  if (U_FAILURE(err)) {
    *status = err;
    return 0;
  }
  int32_t trailingBlanks = stripTrailingBlanks(text, units);
  // The scan stops at the first zero, so a zero inside the source cuts the text there: "ab", zero,
  // "cd" gives a length of 2.
  int32_t textLength = 0;
  while (text[textLength] != 0) ++textLength;

  err = U_ZERO_ERROR;
  int32_t size = ucnv_fromUChars(to, nullptr, 0, text, textLength, &err);
  if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR) {
    *status = err;
    return 0;
  }
  bool nullTerminate = (req.options & NLS2_NULL_TERMINATE) != 0;
  // This may be negative, for example -1 for 1 byte of room and a 2-byte terminator. Even an empty
  // text then fails the size check, so no conversion gets a negative capacity.
  int32_t usable = req.destLength - (nullTerminate ? terminatorWidth : 0);
  if (size > usable) {
    *status = U_BUFFER_OVERFLOW_ERROR;
    return 0;
  }

  int32_t written = 0;
  // Stripping is tested first and therefore wins when fill is set as well.
  if (req.options & NLS2_STRIP_TRAILING) {
    err = U_ZERO_ERROR;
    written = ucnv_fromUChars(to, req.dest, usable, text, textLength, &err);
    if (U_FAILURE(err)) {
      *status = err;
      return 0;
    }
  } else if (req.options & (NLS2_STRING_FILL | NLS2_STRING_TRAILING)) {
    // The padded length counts UTF-16 units against a byte capacity; an
    // overflow is corrected by the excess, in whole blanks of the destination.
    int32_t padded = textLength;
    if (req.options & NLS2_STRING_FILL) {
      padded = usable;
    } else {
      // For "ab" with 2 trailing blanks and room for 3 bytes this is min(4, 3) = 3, so one blank
      // is kept.
      padded = std::min(textLength + trailingBlanks, usable);
    }
    // Padding must not shorten the text, which can have more units than bytes where a surrogate
    // pair maps to a short code.
    padded = std::max(padded, textLength);
    std::fill(text + textLength, text + padded, u' ');
    err = U_ZERO_ERROR;
    written = ucnv_fromUChars(to, req.dest, usable, text, padded, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      int32_t excess = written - usable;
      int32_t blank = blankWidth(to);
      // The excess is rounded up to whole blanks. UTF-16LE "ab" with 7 usable bytes is padded to 7
      // units, or 14 bytes; the excess of 7 takes (7 + 1) / 2 = 4 blanks off, and 3 units give 6
      // bytes.
      padded = std::max(textLength, padded - (excess + blank - 1) / blank);
      err = U_ZERO_ERROR;
      written = ucnv_fromUChars(to, req.dest, usable, text, padded, &err);
    }
    if (U_FAILURE(err)) {
      *status = err;
      return 0;
    }
  } else {
    *status = NLS2_INVALID_OPTION;
    // Reached when NLS2_NULL_TERMINATE comes with unknown bits: that passes the caller's option
    // check but selects no blank mode.
    return 0;
  }
  // The width was already taken off the usable room, so the terminator fits behind the output.
  if (nullTerminate && terminate(req.dest, req.destLength, written, terminatorWidth))
    written += terminatorWidth;
  return written;
}

}  // namespace
}  // namespace qlctext

using namespace qlctext;

extern "C" int32_t NLS2_TranslateString(uint32_t destCodepage, char* dest, int32_t destLength,
                                        uint32_t sourceCodepage, const char* source,
                                        int32_t sourceLength, int32_t* sourceConsumed,
                                        uint32_t options, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  int32_t ignoredConsumed = 0;
  int32_t ignoredStatus = 0;
  // Null out-parameters are pointed at locals, so the code below can write through both without
  // testing them.
  if (sourceConsumed == nullptr) sourceConsumed = &ignoredConsumed;
  if (status == nullptr) status = &ignoredStatus;
  *status = 0;
  *sourceConsumed = 0;

  // Options are refused only if none of their bits is known; unknown bits beside a known one are
  // let through.
  if (options != 0 && (options & kKnownOptions) == 0) {
    NLS2_TRACE(kTraceDetail, "Invalid options 0x%X", options);
    *status = NLS2_INVALID_PARAMETER;
    RAS1_RETURN(static_cast<int32_t>(0));
  }
  if (destLength < 0 || (destLength == 0 && sourceLength != 0) || destCodepage == 0 ||
      sourceCodepage == 0) {
    NLS2_TRACE(kTraceDetail, "Invalid arguments: codepages %u <- %u, lengths %d <- %d",
               destCodepage, sourceCodepage, destLength, sourceLength);
    *status = NLS2_INVALID_PARAMETER;
    RAS1_RETURN(static_cast<int32_t>(0));
  }
  // This comes before the pointer check, so an empty source succeeds with 0 even if source or dest
  // is null.
  if (sourceLength == 0) RAS1_RETURN(static_cast<int32_t>(0));
  if (source == nullptr || dest == nullptr) {
    *status = NLS2_INVALID_PARAMETER;
    RAS1_RETURN(static_cast<int32_t>(0));
  }

  ThreadCache& cache = threadCache();
  // The source converter is needed before the request is built, because its terminator width
  // decides how a negative source length is measured.
  ConverterLoan from = borrowCodepage(cache, sourceCodepage, status);
  if (!from) RAS1_RETURN(static_cast<int32_t>(0));
  ConverterLoan to = borrowCodepage(cache, destCodepage, status);
  if (!to) RAS1_RETURN(static_cast<int32_t>(0));

  Request req{dest,
              destLength,
              source,
              qlctext::sourceLength(source, sourceLength, from.terminatorWidth()),
              sourceLength == -1,
              options};
  int32_t written;
  if (options == 0 || options == NLS2_NULL_TERMINATE) {
    written = translateDirect(req, from.get(), to.get(), to.terminatorWidth(), sourceConsumed,
                              status);
  } else {
    written = translateThroughBuffer(&RAS1__EPB_, req, from.get(), to.get(),
                                     to.terminatorWidth(), status);
  }
  if (*status > 0) {
    NLS2_TRACE(kTraceDetail, "Translation %u <- %u failed, status %d", destCodepage, sourceCodepage,
               *status);
  } else {
    // Warnings also reach this point, since they are negative. After a failure neither loan is
    // marked, as a converter may have stopped in the middle of a stateful conversion.
    from.settled();
    to.settled();
  }
  RAS1_RETURN(written);
}
