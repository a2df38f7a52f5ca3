// The metafile agent utility library's readers of outside input. The first byte picks
// the reader; the rest is its input.
#include <sys/socket.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_entries.h"
#include "xdpudp/addresses.h"
#include "xdpudp/ber.h"
#include "xdpudp/codepage.h"
#include "xdpudp/data_field.h"
#include "xdpudp/patterns.h"
#include "xdpudp/storage.h"
#include "xdpudp/text_records.h"
#include "xdpudp/time_string.h"
#include "xdpudp/xml_area.h"

namespace {

void DataFields(std::vector<uint8_t> message) {
  uint8_t* cursor = message.data();
  const uint8_t* end = message.data() + message.size();
  const char types[] = "SCG+DA";
  for (int i = 0; i < 64; ++i) {
    uint8_t* value = nullptr;
    int32_t length = 0;
    char type = types[i % 6];
    if (QAV0_ExtractDataField(&cursor, end, &value, &length, &type) < 0) break;
  }
}

void BerFields(std::vector<uint8_t> data) {
  uint8_t* cursor = data.data();
  const uint8_t* end = data.data() + data.size();
  for (int i = 0; i < 64 && cursor < end; ++i) {
    int32_t number = 0;
    if (QAV0_ExtractBERinteger(&cursor, end, &number)) continue;
    int32_t length = 0;
    uint8_t* value = nullptr;
    uint8_t type = QAV0_ExtractBERfield(&cursor, end, &length, &value);
    if (type == 0) break;
    if (type == 0x06 && value != nullptr) {
      int32_t count = 0;
      uint32_t* ids = QAV0_DecodeOIDfromBER(value, length, &count);
      QAV0_FreeStorage(&ids);
    }
  }
}

void OidBytes(const std::vector<uint8_t>& data) {
  int32_t count = 0;
  uint32_t* ids = QAV0_DecodeOIDfromBER(data.data(), static_cast<int32_t>(data.size()), &count);
  QAV0_FreeStorage(&ids);
}

void OidText(const std::string& text) {
  uint8_t* encoded = nullptr;
  int32_t length = 0;
  if (QAV0_FormatOIDfromString(text.c_str(), &encoded, &length)) QAV0_FreeStorage(&encoded);
}

void ProductSpec(std::vector<uint8_t> data) {
  if (data.empty()) return;
  FILE* stream = fmemopen(data.data(), data.size(), "r");
  if (stream == nullptr) return;
  xdpudp::internal::ReadProductSpecStream(stream, "inst1");
  fclose(stream);
}

void Records(std::vector<uint8_t> data) {
  if (data.size() < 2) return;
  static const int kTypes[] = {0, 2, 4, 10, 12, 18, 20, 6};
  int type = kTypes[data[0] % 8];
  int buffer_size = 1 + data[1] % 100;
  static const char* kEncodings[] = {"UTF-8", "UTF-16LE", "UTF-32BE", "ISO-8859-1"};
  const char* encoding = kEncodings[data[1] % 4];
  data.erase(data.begin(), data.begin() + 2);
  if (data.empty()) return;
  FILE* stream = fmemopen(data.data(), data.size(), "rb");
  if (stream == nullptr) return;
  std::vector<char> buffer(static_cast<size_t>(buffer_size));
  int length = 0;
  for (int i = 0; i < 256; ++i)
    if (QAV0_Fgets(buffer.data(), buffer_size, stream, &length, encoding, type, 1, &stream) ==
        nullptr)
      break;
  fclose(stream);
}

void TimeText(const std::string& text) {
  char* stamp = QAV0_StringToQuendalTime(text.c_str());
  QAV0_FreeStorage(&stamp);
}

// The text conversions, each over the same bytes; the second byte picks the sizes and
// the source code set.
void Conversions(std::vector<uint8_t> data) {
  if (data.size() < 2) return;
  int32_t room = 1 + data[0] % 64;
  static const char* kCodesets[] = {"UTF-8",  "UTF-16LE",     "UTF-32BE",
                                    "ibm-37", "windows-1252", "Shift_JIS"};
  const char* codeset = kCodesets[data[1] % 6];
  int type = (data[1] >> 3) & 6;
  data.erase(data.begin(), data.begin() + 2);
  const char* text = reinterpret_cast<const char*>(data.data());
  auto length = static_cast<int32_t>(data.size());

  std::vector<char> buffer(data.begin(), data.end());
  buffer.resize(buffer.size() + static_cast<size_t>(room));
  QAV0_ConvertLocalBufferToUTF8(buffer.data(), length, static_cast<int32_t>(buffer.size()));
  std::vector<char> output(static_cast<size_t>(length) + static_cast<size_t>(room) + 2);
  QAV0_ConvertUTF8CommandToDOS(text, length, output.data(), static_cast<int32_t>(output.size()));
  QAV0_ConvertUTF8ToNative(text, length, output.data(), room);

  char16_t* units = nullptr;
  int32_t count = 0;
  if (QAV0_ConvertDataToUnicode(codeset, text, length, &units, &count) > 0)
    QAV0_ConvertUnicodeToUTF8(units, count, output.data(), room);
  QAV0_FreeStorage(&units);
  char16_t* converted = nullptr;
  QAV0_GetUTF8CharacterCount(text, length, &converted);
  QAV0_FreeStorage(&converted);
  if (length >= 4) QAV0_FindChar(text + 4, length - 4, text, type, data[0] & 1);
}

// An XML document through the work area's callbacks, fed in two parts.
void XmlDocument(const std::vector<uint8_t>& data) {
  QAV_XMLparseWorkArea* area = QAV0_InitializeXMLparsing();
  if (area == nullptr) return;
  if (!data.empty()) area->appendMode = static_cast<int16_t>(data[0] & 1);
  const char* text = reinterpret_cast<const char*>(data.data());
  int half = static_cast<int>(data.size() / 2);
  if (XML1_Parse(area->parser, text, half, 0) == XML_STATUS_OK)
    XML1_Parse(area->parser, text + half, static_cast<int>(data.size()) - half, 1);
  QAV_XMLattr saved[QAV_XML_SLOTS] = {};
  QAV0_CopyXMLattrs(area, saved);
  QAV0_FreeXMLattrs(area);
  QAV0_RestoreXMLattrs(area, saved);
  QAV0_FreeXMLattrs(area);
  XML1_ParserFree(area->parser);
  QAV0_FreeStorage(&area);
}

// The search of the library (which skips records without the pattern's leading literal
// and starts at it) gives what one plain search of the engine gives, unless the plain one
// ran out of its limits.
void CheckAgainstPlainSearch(URegularExpression* expression, const std::string& text, int offset,
                             int matched, int at) {
  UErrorCode status = U_ZERO_ERROR;
  URegularExpression* plain = uregex_clone(expression, &status);
  if (U_FAILURE(status)) return;
  uregex_setTimeLimit(plain, 1000, &status);
  uregex_setStackLimit(plain, 1 << 20, &status);
  UConverter* converter = ucnv_open(nullptr, &status);
  std::u16string units(text.size() + 1, u'\0');
  const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(units.data()),
                                       static_cast<int32_t>(units.size()), text.data(),
                                       static_cast<int32_t>(text.size()), &status);
  ucnv_close(converter);
  if (U_SUCCESS(status)) {
    units.resize(static_cast<size_t>(length));
    uregex_setText(plain, reinterpret_cast<const UChar*>(units.data()), length, &status);
    const bool found = uregex_find(plain, offset, &status) != 0;
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
      uregex_close(plain);
      return;
    }
    const int expected_matched = found && U_SUCCESS(status) ? 1 : 0;
    const int expected_at = expected_matched != 0 ? uregex_start(plain, 0, &status) : offset;
    if (matched != expected_matched || at != expected_at) __builtin_trap();
  }
  uregex_close(plain);
}

// "pattern NUL text NUL replacement": a match, then replace-all into a small output.
void PatternReplace(const std::string& input, uint8_t sizes) {
  size_t first = input.find('\0');
  size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
  if (second == std::string::npos) return;
  std::string pattern = input.substr(0, first);
  std::string text = input.substr(first + 1, second - first - 1);
  std::string replacement = input.substr(second + 1);
  replacement = replacement.substr(0, replacement.find('\0'));
  URegularExpression* expression = QAV0_OpenRegExPattern(pattern.c_str(), nullptr);
  if (expression == nullptr) return;
  int at = 0;
  const int offset = sizes % 4;
  const int matched = QAV0_IsRegExPatternMatch(expression, text.c_str(), offset, &at);
  CheckAgainstPlainSearch(expression, text, offset, matched, at);
  std::vector<char> output(1 + sizes % 64 + (sizes & 0x80 ? 512 : 0));
  QAV0_RegExPatternReplace(expression, text.c_str(), 0, 1 + (sizes >> 6 & 1), replacement.c_str(),
                           output.data(), static_cast<int>(output.size()));
  QAV0_CloseRegExPattern(expression);
}

void AddressText(const std::string& text) {
  sockaddr_storage record{};
  auto* address = reinterpret_cast<sockaddr*>(&record);
  QAV0_IsThisAddressString(text.c_str());
  if (QAV0_StringToAddress(text.c_str(), address) == nullptr || address->sa_family != AF_INET)
    return;
  QAV0_ntoa(address);  // IPv4 only: an IPv6 loopback would look up the host's own name
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  std::vector<uint8_t> input(data + 1, data + size);
  std::string text(input.begin(), input.end());
  text = text.substr(0, strnlen(text.c_str(), text.size()));
  // The top selector values go to the readers added last, eight values each.
  if (data[0] >= 0xF8) {
    Conversions(input);
    return 0;
  }
  if (data[0] >= 0xF0) {
    XmlDocument(input);
    return 0;
  }
  if (data[0] >= 0xE8) {
    if (!input.empty()) PatternReplace(std::string(input.begin() + 1, input.end()), input[0]);
    return 0;
  }
  if (data[0] >= 0xE0) {
    AddressText(text);
    return 0;
  }
  switch (data[0] % 7) {
    case 0:
      DataFields(input);
      break;
    case 1:
      BerFields(input);
      break;
    case 2:
      OidBytes(input);
      break;
    case 3:
      OidText(text);
      break;
    case 4:
      ProductSpec(input);
      break;
    case 5:
      Records(input);
      break;
    case 6:
      TimeText(text);
      break;
  }
  return 0;
}
