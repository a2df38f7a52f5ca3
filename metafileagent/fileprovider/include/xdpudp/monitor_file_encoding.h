// How a monitored file is encoded, and lines read from it in that encoding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct SourceEntry;

namespace xdpudp {

// Unicode encoding codes of a code page name: "UTF-16" 2, "UTF-16BE" 18, "UTF-16LE" 10,
// "UTF-32" 4, "UTF-32BE" 20, "UTF-32LE" 12, any other name 0.
int FileEncodingType(const char* codepage);

// The bytes that end a line: of the Unicode code, else the code page's own form of the line
// feed (0x25 in EBCDIC code pages), else the byte 0x0A.
struct LineEnd {
  char bytes[4];
  int length;
};
LineEnd LineEndOf(int encodingType, const char* codepage);

// What the opening of a monitored file learnt about its encoding.
struct FileEncoding {
  std::string CodePage;         // empty: none
  std::string DefaultCodePage;  // ICU's default converter
  int EncodingType = 0;
  int SignatureLength = 0;
  bool CodepageOverride = false;
  bool NativeRead = false;
};

// Reads the first 32 bytes of the open file for a byte-order mark (and leaves the file at
// its beginning) and settles the code page: the mark's, else the source's CODEPAGE=, else the
// default. Stores the mark's length and BOMdetected in the source. Native reading only
// for a source with locale "en_US" or "en_US_POSIX", no mark, no Unicode and no override.
FileEncoding GetFileCodePage(FILE* file, SourceEntry* source);

// One line read with ReadEncodedLine.
struct EncodedLine {
  int32_t Length = 0;          // UTF-8 bytes stored, without the terminator
  int32_t RawLength = 0;       // file bytes consumed
  bool EndedWithLine = false;  // the line end was read (and is kept in the text)
  bool Cut = false;            // the buffer filled before the line end came
};

// The next line of the file in its encoding, converted to UTF-8 (or, without a code page,
// as stored) into out, zero-terminated: at most size - 1 bytes, cut at a character
// boundary; at most size - 1 file bytes are consumed. False at the end of the file with
// nothing read.
bool ReadEncodedLine(FILE* file, const char* codepage, int encodingType, char* out, int32_t size,
                     EncodedLine* line);

}  // namespace xdpudp
