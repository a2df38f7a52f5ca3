// Record counts and the start of the last N records of a monitored file.
#include "xdpudp/monitor_file_positions.h"

#include <unicode/ucnv.h>

#include <cstring>
#include <vector>

#include "fileprovider_trace.h"
#include "xdpudp/monitor_file_encoding.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB positions_trace = {"monitor_file_positions", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// A multiple of every unit size (1, 2 and 4), so stepping back by whole blocks never splits a
// unit.
constexpr int64_t kBlockSize = 4096;

// A line that is no record: only its line end, or for an encoded file only blanks.
bool IsEmptyLine(const char* text, bool encoded) {
  // An empty string counts as empty too. Spaces alone make a record in a file without a code page,
  // but not in an encoded one.
  for (; *text != '\0'; ++text) {
    if (*text == '\r' || *text == '\n') continue;
    if (encoded && (*text == ' ' || *text == '\t')) continue;
    return false;
  }
  return true;
}

// Tells the units of an encoded file apart: line ends, blanks (space, tab, carriage
// return) and text.
class UnitKinds {
 public:
  // LineEndOf fills end_ before the body runs; Encode depends on that, as it sizes each blank by
  // end_.length.
  UnitKinds(int encodingType, const char* codepage)
      : end_(xdpudp::LineEndOf(encodingType, codepage)) {
    blanks_.push_back(Encode(u'\r', encodingType, codepage));
    // Follows IsEmptyLine: spaces and tabs are blanks only for an encoded file, so that counting
    // forwards and backwards agree on what a record is.
    if (encodingType != 0 || (codepage != nullptr && *codepage != '\0')) {
      blanks_.push_back(Encode(u' ', encodingType, codepage));
      blanks_.push_back(Encode(u'\t', encodingType, codepage));
    }
  }
  int size() const { return end_.length; }
  bool IsLineEnd(const char* unit) const {
    return memcmp(unit, end_.bytes, static_cast<size_t>(end_.length)) == 0;
  }
  bool IsBlank(const char* unit) const {
    for (const std::vector<char>& blank : blanks_)
      if (memcmp(unit, blank.data(), static_cast<size_t>(end_.length)) == 0) return true;
    return false;
  }

 private:
  // The character in one unit of the file's encoding.
  std::vector<char> Encode(char16_t c, int encodingType, const char* codepage) const {
    std::vector<char> unit(static_cast<size_t>(end_.length), 0);
    bool big = encodingType == 2 || encodingType == 18 || encodingType == 4 || encodingType == 20;
    if (end_.length > 1) {
      // A space becomes 00 20 in big-endian UTF-16 and 20 00 in little-endian, the other bytes
      // staying zero.
      unit[big ? unit.size() - 1 : 0] = static_cast<char>(c);
      return unit;
    }
    // The character's own value stands whenever the code page is unnamed, cannot be opened or does
    // not give exactly one byte.
    unit[0] = static_cast<char>(c);
    if (codepage == nullptr || *codepage == '\0') return unit;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(codepage, &status);
    if (U_FAILURE(status)) return unit;
    const UChar text = c;
    char out[8] = {};
    int32_t length = ucnv_fromUChars(converter, out, sizeof out, &text, 1, &status);
    ucnv_close(converter);
    if (U_SUCCESS(status) && length == 1) unit[0] = out[0];
    return unit;
  }

  xdpudp::LineEnd end_;
  std::vector<std::vector<char>> blanks_;
};

// Reads records forwards, stopping after limit of them (negative: none).
int32_t ForwardRecords(FILE* file, const char* codepage, int encodingType, int32_t bufferSize,
                       int32_t limit, const std::function<bool()>& stopped) {
  if (file == nullptr || bufferSize < 2) return 0;
  std::vector<char> buffer(static_cast<size_t>(bufferSize));
  bool encoded = codepage != nullptr && *codepage != '\0';
  int32_t count = 0;
  bool continuing = false;  // the next piece belongs to a line the buffer cut
  xdpudp::EncodedLine line;
  while ((limit < 0 || count < limit) && !(stopped && stopped())) {
    if (!xdpudp::ReadEncodedLine(file, codepage, encodingType, buffer.data(), bufferSize, &line))
      break;
    // Only the first piece of a cut line counts. With a 100-byte buffer a 250-byte line arrives as
    // 99, 99 and 52 bytes and adds one.
    if (!continuing && !IsEmptyLine(buffer.data(), encoded)) ++count;
    continuing = line.Cut;
  }
  // A line the limit stopped inside is passed over to its end.
  while (continuing && !(stopped && stopped()) &&
         xdpudp::ReadEncodedLine(file, codepage, encodingType, buffer.data(), bufferSize, &line))
    continuing = line.Cut;
  // The end-of-file flag would otherwise stay on the stream and could hide data appended later.
  clearerr(file);
  return count;
}

}  // namespace

namespace xdpudp {

// Counts from the stream's current position, not from the top, and leaves the stream where reading
// stopped. If stopped returns true, both the count and the end position cover only the part read
// so far.
int32_t CountMonitorFileRecords(FILE* file, const char* codepage, int encodingType,
                                int32_t bufferSize, int64_t* endPosition,
                                const std::function<bool()>& stopped) {
  int32_t count = ForwardRecords(file, codepage, encodingType, bufferSize, -1, stopped);
  if (endPosition != nullptr) *endPosition = file != nullptr ? ftello(file) : 0;
  FILE_DETAIL(positions_trace, "Current file record count %d\n", count);
  return count;
}

// Returns how many records were really passed, which is less than count when the file ends or
// stopped returns true first. Empty lines on the way are passed without counting.
int32_t SkipMonitorFileRecords(FILE* file, const char* codepage, int encodingType,
                               int32_t bufferSize, int32_t count,
                               const std::function<bool()>& stopped) {
  if (count <= 0) return 0;
  return ForwardRecords(file, codepage, encodingType, bufferSize, count, stopped);
}

// Scans backwards, so a line's text is met before the line end in front of it, and that line end
// is what completes the line. For "a\nb\nc\n" and count 2, c is completed at offset 3 and b at
// offset 1, giving position 2, the start of b. The stream's own position is left wherever the last
// block read ended.
bool GetTailByCountPosition(FILE* file, int64_t fileSize, int encodingType, const char* codepage,
                            int32_t count, int64_t* position) {
  if (file == nullptr || position == nullptr || count <= 0 || fileSize < 0) return false;
  UnitKinds kinds(encodingType, codepage);
  const int unit = kinds.size();
  // Drops a partial unit at the end, as in a UTF-16 file caught in the middle of a write: size
  // 4097 gives 4096.
  int64_t end = fileSize / unit * unit;
  std::vector<char> block(static_cast<size_t>(kBlockSize));
  int32_t found = 0;
  // Kept across blocks, since a line may begin in one block and end in a later one.
  bool lineHasText = false;
  while (end > 0) {
    int64_t start = end > kBlockSize ? end - kBlockSize : 0;
    if (fseeko(file, start, SEEK_SET) != 0) {
      FILE_ERROR(positions_trace, "*** file seek failed, errno %d\n", errno);
      return false;
    }
    size_t want = static_cast<size_t>(end - start);
    if (fread(block.data(), 1, want, file) != want) {
      FILE_ERROR(positions_trace, "*** block read (fread) failed, errno %d\n", errno);
      clearerr(file);
      return false;
    }
    for (int64_t at = static_cast<int64_t>(want) - unit; at >= 0; at -= unit) {
      const char* u = block.data() + at;
      if (kinds.IsLineEnd(u)) {
        if (lineHasText && ++found == count) {
          *position = start + at + unit;
          return true;
        }
        lineHasText = false;
      } else if (!kinds.IsBlank(u)) {
        lineHasText = true;
      }
    }
    end = start;
  }
  *position = 0;
  // The first line has no line end before it, so it is never completed in the loop. A file with
  // count records or fewer is therefore read from its top.
  return true;
}

}  // namespace xdpudp
