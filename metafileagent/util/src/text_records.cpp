// Text-file records in byte, UTF-8, UTF-16 and UTF-32 encodings.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <unicode/ucnv.h>

#include "qfn/ras1.h"
#include "qlctext/nls2.h"
#include "xdpudp/codepage.h"
#include "xdpudp/files.h"
#include "xdpudp/text_records.h"

namespace {

RAS1_EPB records_trace = {"text_records", __FILE__, "XDPUDP", 0, 0};
constexpr int kReadSize = 64;
constexpr int kWorkArea = 8192;
constexpr uint32_t kUtf8Codepage = 1208;

struct Newline {
  const char* bytes;
  int length;
};

Newline NewlineOf(int type_code) {
  switch (type_code) {
    case 2: case 18: return {"\x00\x0A", 2};
    case 10: return {"\x0A\x00", 2};
    case 4: case 20: return {"\x00\x00\x00\x0A", 4};
    case 12: return {"\x0A\x00\x00\x00", 4};
  }
  if (RAS1_Sync(&records_trace) & RAS1_DETAIL)
    RAS1_Printf(&records_trace, __LINE__,
                "Unknown UTF encoding type %d supplied.  Using single char newline\n", type_code);
  return {"\x0A", 1};
}

// Reads one record of unit-wide text by blocks, giving back what was read past its end.
int ReadUnitRecord(char* buffer, int buffer_size, int type_code, FILE** io_entry) {
  Newline newline = NewlineOf(type_code);
  int search_type = newline.length == 1 ? 0 : type_code;
  int read_size = kReadSize;
  if (buffer_size < read_size) {
    read_size = buffer_size & ~3;
    if (RAS1_Sync(&records_trace) & RAS1_DETAIL)
      RAS1_Printf(&records_trace, __LINE__,
                  "readSize is bigger than readBufferSize, resetting readSize to %d\n", read_size);
  }
  if (read_size <= 0) return 0;
  int collected = 0;
  int past = 0;
  bool found = false;
  int end_of_file = 0;
  while (collected <= buffer_size - read_size && end_of_file == 0 && !found) {
    size_t got = QAV0_ReadFileBlockData(io_entry, buffer + collected, 1, static_cast<size_t>(read_size),
                                        &end_of_file);
    if (got == 0) break;
    const char* hit = QAV0_FindChar(buffer + collected, static_cast<int32_t>(got), newline.bytes,
                                    search_type, 1);
    if (hit != nullptr) {
      int record_end = static_cast<int>(hit - buffer) + newline.length;
      past = collected + static_cast<int>(got) - record_end;
      collected = record_end;
      found = true;
    } else {
      collected += static_cast<int>(got);
    }
    if (ferror(*io_entry)) break;
  }
  if (found && past > 0) QAV0_FileSeek(io_entry, -static_cast<long>(past), SEEK_CUR);
  return collected;
}

// The record converted to zero-terminated UTF-8 in place; false when the conversion failed.
bool ToUtf8(char* buffer, int buffer_size, int length, const char* encoding) {
  int32_t status = 0;
  uint32_t codepage = NLS2_GetCodepageId(encoding, &status);
  if (status != 0) {
    RAS1_Printf(&records_trace, __LINE__, "Error: Unable to convert string from %s to UTF-8. NLS2 Error: %d\n",
                encoding, status);
    return false;
  }
  // The record's work area, zero beyond what each translation writes: kept per thread,
  // so that a record costs no allocation and no clearing of the whole area.
  thread_local std::vector<char> work(kWorkArea, 0);
  thread_local int32_t dirty = 0;  // bytes of work that may be other than zero
  // One byte stays for the terminator, so the record is always a string.
  int32_t target = std::min(buffer_size, kWorkArea - 1) - 1;
  std::memset(work.data(), 0, static_cast<size_t>(std::min(dirty, kWorkArea)));
  int32_t consumed = 0;
  NLS2_TranslateString(kUtf8Codepage, work.data(), target, codepage, buffer, length, &consumed, 0,
                       &status);
  dirty = target + 1;
  if (status == NLS2_BUFFER_OVERFLOW) {
    RAS1_Printf(&records_trace, __LINE__,
                "Error: A buffer overflow occurred while converting the string from %s to UTF-8. "
                "The truncated converted string %s will be used\n",
                encoding, work.data());
  } else if (status != 0) {
    RAS1_Printf(&records_trace, __LINE__, "Error: Unable to convert string from %s to UTF-8. NLS2 Error: %d\n",
                encoding, status);
    return false;
  }
  memcpy(buffer, work.data(), static_cast<size_t>(target + 1));
  return true;
}

}  // namespace

char* QAV0_fgets(char* buffer, int size, FILE* file) {
  if (buffer == nullptr || file == nullptr || size <= 0) return nullptr;
  if (fgets(buffer, size, file) == nullptr) return nullptr;
  size_t length = strlen(buffer);
  UErrorCode status = U_ZERO_ERROR;
  int32_t signature = 0;
  const char* name = ucnv_detectUnicodeSignature(buffer, static_cast<int32_t>(length), &signature, &status);
  if (U_FAILURE(status) || name == nullptr) return buffer;
  if (strcmp(name, "UTF-8") == 0) {
    if (RAS1_Sync(&records_trace) & RAS1_DETAIL)
      RAS1_Printf(&records_trace, __LINE__, "Skipping UTF-8 BOM at start of record\n");
    memmove(buffer, buffer + signature, length - static_cast<size_t>(signature) + 1);
    return buffer;
  }
  RAS1_Printf(&records_trace, __LINE__, "*** File record using %s encoding, only UTF-8 is supported\n", name);
  return nullptr;
}

const char* QAV0_NLS2_GetFileEncoding(const char* path, int* bom_length, char* bom) {
  if (bom_length != nullptr) *bom_length = 0;
  if (bom != nullptr) memset(bom, 0, 4);
  if (path == nullptr) return nullptr;
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path, "rb"), &fclose);
  if (!file) return nullptr;
  char head[20];
  size_t got = fread(head, 1, sizeof head, file.get());
  if (got == 0) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  int32_t signature = 0;
  const char* name = ucnv_detectUnicodeSignature(head, static_cast<int32_t>(got), &signature, &status);
  if (U_FAILURE(status) || name == nullptr) return nullptr;
  if (bom_length != nullptr) *bom_length = signature;
  if (bom != nullptr) memcpy(bom, head, static_cast<size_t>(std::min(signature, 4)));
  return name;
}

int QAV0_NLS2_GetFileEncodingType(const char* name) {
  if (name == nullptr) {
    if (RAS1_Sync(&records_trace) & RAS1_DETAIL)
      RAS1_Printf(&records_trace, __LINE__, "No encoding value supplied\n");
    return 0;
  }
  static const struct {
    const char* name;
    int code;
  } kTypes[] = {{"UTF-16", 2}, {"UTF-16BE", 18}, {"UTF-16LE", 10},
                {"UTF-32", 4}, {"UTF-32BE", 20}, {"UTF-32LE", 12}};
  for (const auto& type : kTypes)
    if (strcmp(type.name, name) == 0) return type.code;
  return 0;
}

char* QAV0_Fgets(char* buffer, int buffer_size, FILE* file, int* record_length,
                 const char* encoding, int type_code, int to_utf8, FILE** io_entry) {
  if (buffer == nullptr || buffer_size <= 0 || io_entry == nullptr || *io_entry == nullptr) return nullptr;
  (void)file;  // the same stream as *io_entry; reads go through the entry
  int length = 0;
  if (type_code == 0) {
    if (QAV0_ReadFileData(io_entry, buffer, buffer_size, nullptr) == nullptr) return nullptr;
    length = static_cast<int>(strlen(buffer));
  } else {
    length = ReadUnitRecord(buffer, buffer_size, type_code, io_entry);
    if (length == 0) return nullptr;
  }
  if (to_utf8 != 0 && encoding != nullptr && strcmp(encoding, "UTF-8") != 0 &&
      !ToUtf8(buffer, buffer_size, length, encoding))
    return nullptr;
  if (record_length != nullptr) *record_length = length;
  return buffer;
}
