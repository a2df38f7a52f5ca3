// NLS1_TranslateString: one-call translation between two code pages through
// 16-bit Unicode, with truncation, blank filling, a terminator and counting
// in bytes or characters.
#include <climits>
#include <cstring>

#include "codepage_stream.h"
#include "process_state.h"
#include "qlc/nls1.h"
#include "trace.h"

namespace qlc {
namespace {

// Translation runs one character at a time: SourceReader yields 16-bit units from the source,
// encodeFor turns each into target bytes, and Output tracks what has been written. Both code pages
// are looked up first, because their kinds decide how lengths, room and the terminator are
// measured. The stages after the loop depend on its final state and their order: return to
// single-byte mode, then blanks, then the terminator. In byte mode targetSize counts bytes. With
// NLS1_CHARACTER_COUNT it counts characters, so more bytes than targetSize may be written.
constexpr uint32_t kModeBits = NLS1_BLANK_TOLERANT | NLS1_BLANK_FILL | NLS1_CHARACTER_COUNT;

// Looks the code page up with its data; GlobalC's 1000 becomes 30.
int lookUp(uint32_t id, Page& page) {
  // Unicode has no GlobalC object, so the page keeps the values it was constructed with and
  // page.object must not be used for it.
  if (id == NLS1_UNICODE) return 0;
  int rc = 0;
  // Larger ids are refused before the cast to 16 bits, which would fold 66788 onto 1252.
  const GCObject* o = id <= 0xFFFF ? GCGetObjFromID(GCGetObjectTables(), GC_CODEPAGE,
                                                    static_cast<uint16_t>(id), 0, &rc)
                                   : nullptr;
  if (o == nullptr) {
    // A missing object must never report 0, which the caller takes as success.
    if (rc == 0) rc = GC_NOT_FOUND;
    return rc == GC_CODEPAGE_UNAVAILABLE ? NLS1_INVALID_CODEPAGE : rc;
  }
  page.object = o;
  const GCCodepageData& d = *o->data;
  page.kind = d.maxCharLength == 1 ? PageKind::kSingleByte
              : d.shiftSensitive   ? PageKind::kShiftSensitive
                                   : PageKind::kMultiByte;
  uint8_t blank[4];
  // Filling writes single bytes, so only the first byte of the encoded space is kept; if nothing
  // is encoded, the page's initial blank stays.
  if (GCEncode(o, 0x20, blank, sizeof blank) >= 1) page.blank = blank[0];
  return 0;
}

// Takes the caller's trace block and line, so that the output is attributed to the calling
// function.
void traceKind(RAS1_EPB* trace, int line, const char* side, uint32_t id, const Page& page) {
  if (page.kind == PageKind::kUnicode) return;
  if (page.kind == PageKind::kSingleByte) {
    RAS1_Printf(trace, line, "%s codepage %d is single byte", side, static_cast<int>(id));
  } else if (page.kind == PageKind::kShiftSensitive) {
    RAS1_Printf(trace, line, "%s codepage %d is shift sensitive, Shift-In=%02X, Shift-Out=%02x",
                side, static_cast<int>(id), page.object->data->enterByte,
                page.object->data->leaveByte);
  } else {
    RAS1_Printf(trace, line, "%s codepage %d is not shift sensitive", side, static_cast<int>(id));
  }
}

// Returns null for a Unicode source and for a Unicode or single-byte target; no path line is
// traced then.
const char* pathText(const Page& source, const Page& target) {
  bool targetMulti = target.kind == PageKind::kMultiByte;
  bool targetShift = target.kind == PageKind::kShiftSensitive;
  if (source.kind == PageKind::kSingleByte) {
    if (targetMulti) return "Process SingleByte Input, Multi-byte output ";
    if (targetShift) return "Process SingleByte Input, Extended Multi-byte output ";
  } else if (source.kind == PageKind::kMultiByte || source.kind == PageKind::kShiftSensitive) {
    if (targetMulti) return "Process Multi-Byte Input, Multi-byte output ";
    if (targetShift) return "Process multi-byte Input, Extended Multi-byte output ";
  }
  return nullptr;
}

// Returns bytes, not units. Both bytes of a unit must be zero to end Unicode text: 41 00 42 00 00
// 00 measures 4.
int32_t measureTerminated(const Page& page, const uint8_t* text) {
  if (page.kind == PageKind::kUnicode) {
    int32_t units = 0;
    while (text[2 * units] != 0 || text[2 * units + 1] != 0) ++units;
    return 2 * units;
  }
  return static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(text)));
}

struct Output {
  uint8_t* bytes;
  int32_t written = 0;     // bytes
  int32_t characters = 0;
  bool doubleByte = false;  // a shift-sensitive target's mode
  int32_t lastWidth = 0;    // bytes of the last character, without its shift byte
  // Source bytes the last character used up, so that taking it back also corrects the consumed
  // count.
  int32_t lastSourceBytes = 0;
};

}  // namespace
}  // namespace qlc

using namespace qlc;

extern "C" int32_t NLS1_TranslateString(uint32_t targetCodepage, char* targetText,
                                        int32_t targetSize, uint32_t sourceCodepage,
                                        const char* sourceText, int32_t sourceLength,
                                        int32_t* count, uint32_t options, int* rc) {
  NLS1_TRACE_FUNCTION();
  NLS1_PrivateFunction_GetThreadLocale();
  int ignoredRc = 0;
  int32_t ignoredCount = 0;
  if (rc == nullptr) rc = &ignoredRc;
  if (count == nullptr) count = &ignoredCount;
  *rc = 0;

  // 1. Code pages.
  Page source, target;
  int sourceRc = lookUp(sourceCodepage, source);
  int targetRc = lookUp(targetCodepage, target);
  // Both lookups have already run, so two bad code pages are both traced, although the source's
  // error is the one returned.
  if (sourceRc != 0) NLS1_TRACE(kTraceDetail, "Unable to locate codepage %d", static_cast<int>(sourceCodepage));
  if (targetRc != 0) NLS1_TRACE(kTraceDetail, "Unable to locate codepage %d", static_cast<int>(targetCodepage));
  if (RAS1_LEVEL() & kTraceKinds) {
    if (sourceRc == 0) traceKind(&RAS1__EPB_, __LINE__, "Source", sourceCodepage, source);
    if (targetRc == 0) traceKind(&RAS1__EPB_, __LINE__, "Target", targetCodepage, target);
  }
  if (sourceRc != 0 || targetRc != 0) {
    *rc = sourceRc != 0 ? sourceRc : targetRc;
    RAS1_RETURN(static_cast<int32_t>(-1));
  }
  *count = 0;
  const auto* src = reinterpret_cast<const uint8_t*>(sourceText);
  auto* dst = reinterpret_cast<uint8_t*>(targetText);
  bool targetUnicode = target.kind == PageKind::kUnicode;

  // 2. Options.
  bool blankTolerant = (options & NLS1_BLANK_TOLERANT) != 0;
  bool fill = (options & NLS1_BLANK_FILL) != 0;
  bool characterMode = (options & NLS1_CHARACTER_COUNT) != 0;
  // What remains without the mode bits must be 0 or exactly NLS1_TERMINATE.
  uint32_t value = options & ~kModeBits;
  // From here on the source length is in bytes: 10 Unicode characters become 20. Negative lengths
  // pass unchanged, since they mark a terminated source.
  if (characterMode && sourceLength > 0) {
    sourceLength = source.kind == PageKind::kUnicode
                       ? 2 * sourceLength
                       : GCByteLength(source.object, src, INT_MAX, sourceLength);
  }
  if (value != 0 && value != NLS1_TERMINATE) {
    *rc = NLS1_INVALID_OPTION;
    RAS1_RETURN(static_cast<int32_t>(characterMode ? 0 : -1));
  }
  bool terminate = value == NLS1_TERMINATE;

  // 3. Nothing to convert.
  if (sourceLength == 0 || targetSize <= 0) {
    if (terminate && targetSize > 0) {
      dst[0] = 0;
      RAS1_RETURN(static_cast<int32_t>(1));
    }
    RAS1_RETURN(static_cast<int32_t>(0));
  }
  // 4. A Unicode target holds at least one unit.
  if (targetUnicode && targetSize < 2) {
    *rc = NLS1_TRUNCATED;
    RAS1_RETURN(static_cast<int32_t>(characterMode ? 0 : -1));
  }
  // 5. Terminated source.
  bool terminatedSource = sourceLength < 0;
  if (terminatedSource) {
    sourceLength = measureTerminated(source, src);
    NLS1_TRACE(kTraceDetail, "Source length = %d", static_cast<int>(sourceLength));
  }
  // 6. Room for the terminator.
  int32_t terminatorWidth = targetUnicode ? 2 : 1;
  int32_t capacity = targetSize;
  if (terminate) capacity -= (targetUnicode && !characterMode) ? 2 : 1;

  if (const char* path = pathText(source, target)) NLS1_TRACE(kTraceDetail, "%s", path);

  // 7. Character by character.
  SourceReader reader(source, src, sourceLength);
  Output out{dst};
  bool cutShort = false;
  for (;;) {
    // Marked before each read, so that a character that does not fit can be handed back and is not
    // counted as consumed.
    SourceReader::Mark before = reader.mark();
    uint16_t unit = 0;
    if (!reader.next(unit)) break;
    TargetCharacter c = encodeFor(target, unit, out.doubleByte);
    // The shift byte is counted with its character, so it is never written without it.
    int32_t bytes = c.count + (c.shift != 0 ? 1 : 0);
    bool fits = characterMode ? out.characters + 1 <= capacity
                : targetUnicode ? out.written / 2 + 1 <= capacity / 2
                                : out.written + bytes <= capacity;
    // A unit that encodes to no bytes stops the loop just as lack of room does.
    if (!fits || c.count == 0) {
      reader.reset(before);
      // Losing only blanks is no truncation: "AB" and three blanks into 2 bytes gives rc 0 and 2
      // bytes consumed. The scan starts at the character that did not fit.
      if (blankTolerant) {
        uint16_t rest = 0;
        while (reader.next(rest)) {
          if (!reader.lastWasBlank()) {
            cutShort = true;
            break;
          }
        }
        reader.reset(before);
      } else {
        cutShort = true;
      }
      break;
    }
    if (c.shift != 0) {
      dst[out.written++] = c.shift;
      out.doubleByte = c.shift == target.object->data->enterByte;
    }
    std::memcpy(dst + out.written, c.bytes, static_cast<size_t>(c.count));
    out.written += c.count;
    out.lastWidth = c.count;
    out.lastSourceBytes = reader.position() - before.position;
    ++out.characters;
  }
  int32_t consumed = reader.position();

  // 9. A shift-sensitive target ends in single-byte mode; without room for
  // the leave byte the last character gives way to it.
  if (target.kind == PageKind::kShiftSensitive && out.doubleByte) {
    // Character mode does not count the leave byte as a character, so it needs no room there.
    bool room = characterMode || out.written + 1 <= capacity;
    if (!room) {
      // With capacity 5, an enter byte and two double-byte characters fill all 5 bytes; dropping
      // the last leaves 3, and the leave byte makes 4.
      out.written -= out.lastWidth;
      --out.characters;
      consumed -= out.lastSourceBytes;
      cutShort = true;
    }
    dst[out.written++] = target.object->data->leaveByte;
    out.doubleByte = false;
  }
  if (cutShort) *rc = NLS1_TRUNCATED;

  // 10. Blank filling up to the target size.
  if (fill) {
    if (targetUnicode) {
      int32_t units = characterMode ? capacity : capacity / 2;
      while (out.written / 2 < units) {
        const uint16_t blank = 0x20;
        std::memcpy(dst + out.written, &blank, 2);
        out.written += 2;
        ++out.characters;
      }
    } else {
      // Each blank is one byte and one character, so the missing characters are added to the bytes
      // written: 6 bytes holding 3 of 5 characters gives a limit of 8.
      int32_t limit = characterMode ? out.written + (capacity - out.characters) : capacity;
      while (out.written < limit) {
        dst[out.written++] = target.blank;
        ++out.characters;
      }
    }
  }

  // 11-12. The terminator, when the target still has room for it.
  int32_t byteCapacity = targetSize;
  if (characterMode) {
    byteCapacity = targetUnicode ? 2 * targetSize : out.written + (targetSize - out.characters);
  }
  // A source that was itself terminated passes its terminator on only if it was consumed
  // completely.
  bool wholeSource = consumed >= sourceLength;
  if ((terminate || (terminatedSource && wholeSource)) &&
      out.written + terminatorWidth <= byteCapacity) {
    std::memset(dst + out.written, 0, static_cast<size_t>(terminatorWidth));
    out.written += terminatorWidth;
    ++out.characters;
  }

  // 13. Results.
  *count = characterMode ? out.characters : consumed;
  // Blanks and terminator are included in the result. In byte mode it is target bytes, while
  // *count holds source bytes consumed.
  RAS1_RETURN(characterMode ? out.characters : out.written);
}
