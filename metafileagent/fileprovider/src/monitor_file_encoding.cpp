// Code pages of monitored files and the line reader that converts them to UTF-8.
#include "xdpudp/monitor_file_encoding.h"

#include <strings.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstring>
#include <vector>

#include "fileprovider_trace.h"
#include "xdpudp/model.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB encoding_trace = {"monitor_file_encoding", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// Bytes read at the start of a file to look for a byte-order mark.
constexpr int32_t kSignatureBytes = 32;

// The code page's own bytes for U+000A when they are a single byte, else 0x0A.
char SingleByteLineFeed(const char* codepage) {
  // Without a code page the bytes are read as they are, so the line feed is 0x0A.
  if (codepage == nullptr || *codepage == '\0') return '\n';
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(codepage, &status);
  if (U_FAILURE(status)) return '\n';
  const UChar lineFeed = 0x0A;
  char out[8] = {};
  int32_t length = ucnv_fromUChars(converter, out, sizeof out, &lineFeed, 1, &status);
  ucnv_close(converter);
  // An EBCDIC code page such as ibm-37 yields 0x25 here; searching such a file for 0x0A would miss
  // its line ends.
  return U_SUCCESS(status) && length == 1 ? out[0] : '\n';
}

bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Copies text into out (size bytes with the terminator), cut at a UTF-8 boundary.
int32_t CopyCut(const char* text, int32_t length, char* out, int32_t size) {
  // One byte is kept for the terminator. For the bytes 61 C3 A9 and size 3, keep starts at 2; the
  // first dropped byte, A9, is a continuation, so keep falls to 1 and no half character is left in
  // out.
  int32_t keep = length < size - 1 ? length : size - 1;
  if (keep < length)
    while (keep > 0 && IsUtf8Continuation(static_cast<unsigned char>(text[keep]))) --keep;
  memcpy(out, text, static_cast<size_t>(keep));
  out[keep] = '\0';
  return keep;
}

}  // namespace

namespace xdpudp {

// Names are compared whole, ignoring case. Any other name, a null one included, gives 0, and the
// file is then read in single bytes.
int FileEncodingType(const char* codepage) {
  if (codepage == nullptr) return 0;
  struct Code {
    const char* name;
    int code;
  };
  static constexpr Code kCodes[] = {{"UTF-16", 2}, {"UTF-16BE", 18}, {"UTF-16LE", 10},
                                    {"UTF-32", 4}, {"UTF-32BE", 20}, {"UTF-32LE", 12}};
  for (const Code& c : kCodes)
    if (strcasecmp(codepage, c.name) == 0) return c.code;
  return 0;
}

// Names without a stated byte order, types 2 and 4, are taken as big-endian. The length returned
// is also the unit size in which callers step through the file.
LineEnd LineEndOf(int encodingType, const char* codepage) {
  LineEnd end{};
  switch (encodingType) {
    case 2:
    case 18:
      end = {{0, '\n'}, 2};
      break;
    case 10:
      end = {{'\n', 0}, 2};
      break;
    case 4:
    case 20:
      end = {{0, 0, 0, '\n'}, 4};
      break;
    case 12:
      end = {{'\n', 0, 0, 0}, 4};
      break;
    default:
      end = {{SingleByteLineFeed(codepage)}, 1};
      break;
  }
  return end;
}

// Chooses the code page in a fixed order: byte-order mark, then the metafile's name, then ICU's
// default. The file may be null, which leaves out the first choice; source must not be null, as
// its BOM fields are set on every call.
FileEncoding GetFileCodePage(FILE* file, SourceEntry* source) {
  FileEncoding result;
  UErrorCode status = U_ZERO_ERROR;
  result.DefaultCodePage = ucnv_getDefaultName();
  char signature[kSignatureBytes] = {};
  size_t got = 0;
  if (file != nullptr && fseeko(file, 0, SEEK_SET) == 0)
    got = fread(signature, 1, sizeof signature, file);
  if (got > 0) {
    int32_t length = 0;
    const char* name =
        ucnv_detectUnicodeSignature(signature, static_cast<int32_t>(got), &length, &status);
    if (U_SUCCESS(status) && name != nullptr) {
      result.CodePage = name;
      result.SignatureLength = length;
    }
  }
  if (file != nullptr) {
    // A file shorter than the 32 bytes asked for leaves the end-of-file flag set. The flag is
    // cleared and the position put back to the top, mark included.
    clearerr(file);
    fseeko(file, 0, SEEK_SET);
  }
  // ReadLine in the record reader uses this size to step over the mark.
  source->BOMsize = static_cast<uint16_t>(result.SignatureLength);
  source->BOMdetected = result.SignatureLength != 0 ? 1 : 0;
  if (source->BOMdetected != 0)
    FILE_DETAIL(encoding_trace, "BOM detected, signature length <%d>\n", result.SignatureLength);
  if (!result.CodePage.empty()) {
    FILE_DETAIL(encoding_trace,
                "Using code page \"%s\" detected from byte order mark in the log file\n",
                result.CodePage.c_str());
  } else if (source->pCodepage != nullptr && *source->pCodepage != '\0') {
    result.CodePage = source->pCodepage;
    FILE_DETAIL(encoding_trace, "Using code page \"%s\" from metafile\n", source->pCodepage);
    // Naming the default code page explicitly is no override, so NativeRead stays possible for it.
    result.CodepageOverride = strcasecmp(result.DefaultCodePage.c_str(), source->pCodepage) != 0;
  } else {
    result.CodePage = result.DefaultCodePage;
    FILE_DETAIL(encoding_trace, "Using default code page \"%s\"\n", result.CodePage.c_str());
  }
  result.EncodingType = FileEncodingType(result.CodePage.c_str());
  const char* locale = source->pLocale;
  bool plainLocale =
      locale != nullptr && (strcmp(locale, "en_US") == 0 || strcmp(locale, "en_US_POSIX") == 0);
  // All four conditions must hold: one of the two plain locales, a single-byte type, no mark and
  // no override. A UTF-16 file therefore never qualifies, even under en_US.
  result.NativeRead = plainLocale && result.EncodingType == 0 && source->BOMdetected == 0 &&
                      !result.CodepageOverride;
  return result;
}

// Reads one line in whole units, line end included, and gives it as NUL-terminated UTF-8.
// RawLength counts bytes of the file, while Length counts the bytes put in out. False means that
// no byte was read, or that the arguments leave no room for a unit.
bool ReadEncodedLine(FILE* file, const char* codepage, int encodingType, char* out, int32_t size,
                     EncodedLine* line) {
  *line = EncodedLine{};
  if (file == nullptr || out == nullptr || size < 2) return false;
  out[0] = '\0';
  LineEnd end = LineEndOf(encodingType, codepage);
  // The raw bytes are capped at a whole number of units, so a full buffer cannot split one: size
  // 4096 with two-byte units gives 4095 / 2 * 2 = 4094.
  int32_t cap = (size - 1) / end.length * end.length;
  std::vector<char> raw;
  raw.reserve(static_cast<size_t>(cap < 4096 ? cap : 4096));
  char unit[4];
  while (static_cast<int32_t>(raw.size()) + end.length <= cap) {
    size_t got = fread(unit, 1, static_cast<size_t>(end.length), file);
    if (got < static_cast<size_t>(end.length)) {
      raw.insert(raw.end(), unit, unit + got);  // a partial unit at the end of the file
      break;
    }
    raw.insert(raw.end(), unit, unit + end.length);
    if (memcmp(unit, end.bytes, static_cast<size_t>(end.length)) == 0) {
      line->EndedWithLine = true;
      break;
    }
  }
  if (raw.empty()) return false;
  line->RawLength = static_cast<int32_t>(raw.size());
  // A full buffer alone does not make a line cut. One byte is looked at and put back, so a last
  // line that just fills the buffer at the end of the file is not reported as cut.
  if (!line->EndedWithLine && static_cast<int32_t>(raw.size()) + end.length > cap) {
    int next = fgetc(file);
    if (next != EOF) {
      ungetc(next, file);
      line->Cut = true;
    }
  }
  // UTF-8 and unnamed code pages need no conversion, so their bytes are copied as read, valid or
  // not.
  bool convert = codepage != nullptr && *codepage != '\0' && strcasecmp(codepage, "UTF-8") != 0;
  if (!convert) {
    line->Length = CopyCut(raw.data(), static_cast<int32_t>(raw.size()), out, size);
    return true;
  }
  // Leaves room for growth: one byte of a single-byte code page can become three in UTF-8, as the
  // euro sign does.
  std::vector<char> utf8(raw.size() * 3 + 4);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_convert("UTF-8", codepage, utf8.data(), static_cast<int32_t>(utf8.size()),
                                raw.data(), static_cast<int32_t>(raw.size()), &status);
  if (U_FAILURE(status)) {
    FILE_ERROR(encoding_trace, "*** Unable to convert a line from code page %s, status %d\n",
               codepage, static_cast<int>(status));
    // A line that cannot be converted is still delivered in its raw bytes, so the caller keeps its
    // place in the file and its count.
    line->Length = CopyCut(raw.data(), static_cast<int32_t>(raw.size()), out, size);
    return true;
  }
  line->Length = CopyCut(utf8.data(), length, out, size);
  return true;
}

}  // namespace xdpudp
