// Formatters: printf-style output cut into records {length byte, bytes}.
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"
#include "qfn/bss1.h"

namespace qfn::detail {

// Formats into a stack buffer first and makes a second, exactly sized pass only when that was too
// small. A null format or a formatting error gives an empty string.
std::string VFormat(const char* format, va_list arguments) {
  if (!format) return {};
  char small[512];
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it gets the copy and the original stays
  // fresh for the second pass.
  va_copy(copy, arguments);
  int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return {};
  // needed leaves out the terminator: 511 characters still fit the 512 bytes, 512 take the second
  // pass.
  if (static_cast<size_t>(needed) < sizeof small) return std::string(small, static_cast<size_t>(needed));
  // One byte more than the text, for the terminator vsnprintf writes; the resize cuts it off
  // again.
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.resize(static_cast<size_t>(needed));
  return text;
}

std::string HexDump(const void* address, size_t length, const char* title) {
  std::string text;
  if (title && *title) text += std::string(title) + "\n";
  const auto* bytes = static_cast<const uint8_t*>(address);
  // A null address gives no rows, just the title if there is one.
  if (!bytes) length = 0;
  char line[128];
  for (size_t offset = 0; offset < length; offset += 16) {
    int n = std::snprintf(line, sizeof line, "+%04zX  ", offset);
    std::string hex(line, static_cast<size_t>(n)), ascii;
    for (size_t i = 0; i < 16; ++i) {
      if (offset + i < length) {
        uint8_t b = bytes[offset + i];
        std::snprintf(line, sizeof line, "%02X", b);
        hex += line;
        ascii += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
      } else {
        // Blanks stand in for missing bytes so that the text column stays aligned: 20 bytes give a
        // second row, +0010, with four hex pairs and twelve blank ones.
        hex += "  ";
      }
      if (i % 4 == 3) hex += ' ';
    }
    text += hex + " |" + ascii + "|\n";
  }
  return text;
}

}  // namespace qfn::detail

using namespace qfn::detail;

struct BSS1_Format {
  BSS1_FormatWriter writer;
  void* context;
  void (*close)(void* context);  // runs at BSS1_EndFormat; may be null
  std::string partial;           // text of the line not yet ended
};

namespace qfn::detail {

BSS1_Format* NewFormat(BSS1_FormatWriter writer, void (*close)(void*), void* context) {
  return new BSS1_Format{writer, context, close, {}};
}

}  // namespace qfn::detail

namespace {

// A line of 300 bytes goes out as 127, 127 and 46, and only the 46 can end the line. The loop
// tests its condition last, so an empty line still sends one record of length 0.
void WriteRecord(BSS1_Format* format, const char* bytes, size_t length, bool line_end) {
  // Pieces of 127 bytes; every piece but the last of a line carries "no line end".
  do {
    size_t piece = std::min(length, BSS1_FORMAT_MAXTEXT);
    bool last = piece == length;
    uint8_t record[1 + BSS1_FORMAT_MAXTEXT];
    record[0] = static_cast<uint8_t>(piece) | ((last && line_end) ? 0 : BSS1_FORMAT_NOLINEEND);
    std::memcpy(record + 1, bytes, piece);
    // The record is on this stack frame and is overwritten by the next piece, so a writer must
    // copy what it wants to keep.
    if (format->writer) format->writer(format->context, record, piece + 1);
    bytes += piece;
    length -= piece;
  } while (length > 0);
}

// Sends every complete line of the pending text.
void EmitLines(BSS1_Format* format) {
  size_t start = 0, end;
  while ((end = format->partial.find('\n', start)) != std::string::npos) {
    WriteRecord(format, format->partial.data() + start, end - start, true);
    start = end + 1;
  }
  // Erased once after the loop, since start indexes into the text as it was; what remains holds no
  // newline.
  format->partial.erase(0, start);
  // A partial line that has grown past one record goes out in full records now, so that
  // the pending text stays small whatever the caller writes.
  if (format->partial.size() > 4 * BSS1_FORMAT_MAXTEXT) {
    // With 600 bytes pending, 508 go out as four full records and 92 stay.
    size_t whole = format->partial.size() - format->partial.size() % BSS1_FORMAT_MAXTEXT;
    // An exact multiple keeps its last 127 bytes back, so the record that later ends the line
    // still has text to carry.
    if (whole == format->partial.size()) whole -= BSS1_FORMAT_MAXTEXT;
    WriteRecord(format, format->partial.data(), whole, false);
    format->partial.erase(0, whole);
  }
}

}  // namespace

extern "C" int BSS1_NewFormat(BSS1_Format** format, BSS1_FormatWriter writer, void* context) {
  if (!format) return 1;
  *format = NewFormat(writer, nullptr, context);
  return 0;
}

extern "C" int BSS1_BeginFormat(BSS1_Format* format) {
  if (!format) return 1;
  format->partial.clear();
  return 0;
}

extern "C" int BSS1_ProcessFormat(BSS1_Format* format, const char* text, va_list arguments) {
  if (!format || !text) return 1;
  format->partial += VFormat(text, arguments);
  EmitLines(format);
  return 0;
}

extern "C" int BSS1_PrintFormat(BSS1_Format* format, const char* text, ...) {
  va_list arguments;
  va_start(arguments, text);
  int status = BSS1_ProcessFormat(format, text, arguments);
  va_end(arguments);
  return status;
}

extern "C" int BSS1_Dump(BSS1_Format* format, const void* address, size_t length, const char* title) {
  if (!format) return 1;
  format->partial += HexDump(address, length, title);
  EmitLines(format);
  return 0;
}

extern "C" int BSS1_FlushFormat(BSS1_Format* format) {
  if (!format) return 1;
  if (!format->partial.empty()) {
    // Marked as not ending the line, so text printed after a flush continues the same line.
    WriteRecord(format, format->partial.data(), format->partial.size(), false);
    format->partial.clear();
  }
  return 0;
}

extern "C" int BSS1_EndFormat(BSS1_Format* format) {
  if (!format) return 1;
  // The order matters: the flush still calls the writer with the context, which the close routine
  // may then dispose of.
  BSS1_FlushFormat(format);
  if (format->close) format->close(format->context);
  delete format;
  return 0;
}
