// Built-in ASCII/EBCDIC tables, the conversion decision and ICU conversions.
#include "xdpudp/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/uloc.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qlctext/nls2.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB codepage_trace = {"codepage", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// ASCII to EBCDIC: code page 037, with line feed 0x15, '[' 0xAD, ']' 0xBD and '^' 0x5F.
constexpr uint8_t kAsciiToEbcdic[128] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x15, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x1C, 0x1D, 0x1E, 0x1F,
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xAD, 0xE0, 0xBD, 0x5F, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, 0x07,
};
constexpr uint8_t kEbcdicQuestionMark = 0x6F;

// EBCDIC to ASCII: the inverse of the table above, '?' for bytes it does not produce, and
// a few fixed entries.
constexpr std::array<uint8_t, 256> MakeEbcdicToAscii() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = 0x3F;
  for (int a = 0; a < 128; ++a) table[kAsciiToEbcdic[a]] = static_cast<uint8_t>(a);
  table[0x07] = 0x10;
  for (int e = 0x1C; e <= 0x1F; ++e) table[e] = 0x3F;
  table[0x22] = 0x1C;
  table[0x25] = 0x0A;
  for (int e : {0x30, 0x31, 0x33, 0x3E}) table[e] = 0x00;
  table[0x35] = 0x1E;
  table[0xFA] = 0x7C;
  return table;
}
constexpr std::array<uint8_t, 256> kEbcdicToAscii = MakeEbcdicToAscii();

// The shared UTF-8 converter, used under its lock; kept to process end.
struct SharedConverter {
  std::mutex lock;
  UConverter* converter = nullptr;
};

SharedConverter& TheUtf8Converter() {
  static SharedConverter* shared = new SharedConverter;
  return *shared;
}

int32_t utf8_converter_gate = 0;

SharedConverter& Utf8Converter() {
  BSS1_InitializeOnce(&utf8_converter_gate, QAV0_UTF8ConverterInitialization, nullptr, __FILE__,
                      __LINE__);
  return TheUtf8Converter();
}

}  // namespace

void QAV0_UTF8ConverterInitialization(void* /*argument*/) {
  SharedConverter& shared = TheUtf8Converter();
  std::lock_guard<std::mutex> hold(shared.lock);
  if (shared.converter != nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("UTF8", &status);
  if (U_FAILURE(status)) {
    RAS1_Printf(&codepage_trace, __LINE__,
                "***Error: unable to open the UTF8 converter, Status %d <%s>\n", status,
                u_errorName(status));
    return;
  }
  shared.converter = converter;
}

void QAV0_ConvertASCIItoEBCDIC(char* buffer, int length) {
  if (buffer == nullptr) return;
  for (int i = 0; i < length; ++i) {
    auto b = static_cast<uint8_t>(buffer[i]);
    buffer[i] = static_cast<char>(b < 0x80 ? kAsciiToEbcdic[b] : kEbcdicQuestionMark);
  }
}

void QAV0_ConvertDataToNetwork(char* buffer, int length) {
  if (buffer == nullptr) return;
  if (RAS1_Sync(&codepage_trace) & RAS1_DETAIL) {
    for (int i = 0; i < length; ++i) {
      auto b = static_cast<uint8_t>(buffer[i]);
      if (b >= 0x80)
        RAS1_Printf(
            &codepage_trace, __LINE__,
            "Warning: *src %d exceeds ascii_to_ebcdic array size, substituting question mark\n", b);
    }
  }
  QAV0_ConvertASCIItoEBCDIC(buffer, length);
}

void QAV0_ConvertEBCDICtoASCII(char* buffer, int length) {
  if (buffer == nullptr) return;
  for (int i = 0; i < length; ++i)
    buffer[i] = static_cast<char>(kEbcdicToAscii[static_cast<uint8_t>(buffer[i])]);
}

void QAV0_ConvertDataToLocal(char* buffer, int length) {
  QAV0_ConvertEBCDICtoASCII(buffer, length);
}

bool QAV0_IsASCIIdata(const void* data, int length) {
  if (data == nullptr || length <= 0) return true;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (int i = 0; i < length; ++i)
    if (bytes[i] >= 0x80) return false;
  return true;
}

bool QAV0_IsSourceASCII(const void* data, int length) {
  if (data != nullptr && length > 0 && (RAS1_Sync(&codepage_trace) & RAS1_DETAIL))
    RAS1_Dump(&codepage_trace, __LINE__, data, static_cast<size_t>(length < 64 ? length : 64),
              "Input IsASCII data string");
  return QAV0_IsASCIIdata(data, length);
}

int QAV0_CheckCodeConversion(char type, const char* codepage_name) {
  if (type != 'A') return 1;
  const char* default_name = ucnv_getDefaultName();
  if (codepage_name != nullptr && *codepage_name != '\0' &&
      (default_name == nullptr || strcmp(codepage_name, default_name) != 0))
    return 1;
  const char* locale = uloc_getDefault();
  return locale != nullptr && strstr(locale, "en_") != nullptr ? 0 : 1;
}

uint32_t QAV0_CheckSystemCommandCodepage(uint32_t codepage, uint32_t language_id) {
  static const struct {
    uint32_t windows, console;
  } kConsolePages[] = {{1252, 850}, {1253, 851}, {1250, 852}, {1254, 853},
                       {1255, 856}, {1256, 864}, {1251, 866}, {1257, 865}};
  uint32_t result = codepage;
  for (const auto& row : kConsolePages)
    if (row.windows == codepage) result = row.console;
  if (result == 850 && (language_id == 19660825 || language_id == 51904551)) result = 737;
  return result;
}

int32_t QAV0_ConvertDataToUnicode(const char* codeset, const char* data, int32_t length,
                                  char16_t** result, int32_t* units) {
  if (length == 0) return 0;
  if (codeset == nullptr || data == nullptr || length < 0 || result == nullptr ||
      units == nullptr) {
    RAS1_Printf(&codepage_trace, __LINE__,
                "***Error: input parameter incomplete, @%p @%p %d @%p @%p\n",
                static_cast<const void*>(codeset), static_cast<const void*>(data), length,
                static_cast<void*>(result), static_cast<void*>(units));
    return 0;
  }
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(codeset, &status);
  if (U_FAILURE(status)) {
    RAS1_Printf(&codepage_trace, __LINE__,
                "***Error: unable to create Unicode converter for codeset <%s> Status %d <%s>\n",
                codeset, status, u_errorName(status));
    return 0;
  }
  // One UTF-16 unit per input byte at most (plus a terminator).
  auto* out = static_cast<char16_t*>(
      QAV0_GetStorage(static_cast<int32_t>((length + 1) * sizeof(char16_t))));
  int32_t produced = 0;
  if (out != nullptr) {
    produced =
        ucnv_toUChars(converter, reinterpret_cast<UChar*>(out), length + 1, data, length, &status);
    if (U_FAILURE(status) || produced > length) {
      RAS1_Printf(&codepage_trace, __LINE__,
                  "***Error: data conversion to Unicode failed, Status %d <%s>\n", status,
                  u_errorName(status));
      QAV0_FreeStorage(&out);
      produced = 0;
    }
  }
  ucnv_close(converter);
  *result = out;
  *units = produced;
  return produced;
}

int32_t QAV0_ConvertUnicodeToUTF8(const char16_t* text, int32_t units, char* output,
                                  int32_t output_size) {
  if (text == nullptr || units <= 0 || output == nullptr || output_size <= 0) return 0;
  SharedConverter& shared = Utf8Converter();
  std::lock_guard<std::mutex> hold(shared.lock);
  if (shared.converter == nullptr) return 0;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_fromUChars(shared.converter, output, output_size - 1,
                                   reinterpret_cast<const UChar*>(text), units, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR || length > output_size - 1) {
    RAS1_Printf(&codepage_trace, __LINE__,
                "Warning: Data truncated in Unicode to UTF8 conversion, length needed <%d> length "
                "supplied <%d>\n",
                length, output_size);
    ucnv_reset(shared.converter);
    return 0;
  }
  if (U_FAILURE(status)) {
    RAS1_Printf(&codepage_trace, __LINE__,
                "***Error: Unicode to UTF8 conversion failed. Status %d <%s>\n", status,
                u_errorName(status));
    ucnv_reset(shared.converter);
    return 0;
  }
  output[length] = '\0';
  return length;
}

int32_t QAV0_GetUTF8CharacterCount(const char* text, int32_t length, char16_t** result) {
  if (result != nullptr) *result = nullptr;
  if (text == nullptr || length <= 0) return 0;
  auto* out = static_cast<char16_t*>(
      QAV0_GetStorage(static_cast<int32_t>((length + 1) * sizeof(char16_t))));
  if (out == nullptr) return 0;
  SharedConverter& shared = Utf8Converter();
  int32_t produced = 0;
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    UErrorCode status = U_ZERO_ERROR;
    if (shared.converter != nullptr)
      produced = ucnv_toUChars(shared.converter, reinterpret_cast<UChar*>(out), length + 1, text,
                               length, &status);
    if (shared.converter == nullptr || U_FAILURE(status)) {
      RAS1_Printf(&codepage_trace, __LINE__,
                  "***Error: ucnv_toUnicode conversion failed. Status %d <%s>\n", status,
                  u_errorName(status));
      if (shared.converter != nullptr) ucnv_reset(shared.converter);
      produced = 0;
    }
  }
  if (result != nullptr && produced > 0)
    *result = out;
  else
    QAV0_FreeStorage(&out);
  return produced;
}

const char* QAV0_FindChar(const char* buffer, int32_t length, const char* character, int type,
                          int forward) {
  if (buffer == nullptr || character == nullptr || length <= 0) return nullptr;
  int unit = type & 6;
  if (unit == 0) {
    const void* hit = forward ? memchr(buffer, character[0], static_cast<size_t>(length))
                              : memrchr(buffer, character[0], static_cast<size_t>(length));
    return static_cast<const char*>(hit);
  }
  length -= length % unit;
  if (forward && unit == 2) {
    for (int32_t at = 0; at < length; at += 2)
      if (buffer[at] == character[0] && buffer[at + 1] == character[1]) return buffer + at;
  } else if (forward) {
    for (int32_t at = 0; at < length; at += unit)
      if (memcmp(buffer + at, character, static_cast<size_t>(unit)) == 0) return buffer + at;
  } else {
    for (int32_t at = length - unit; at >= 0; at -= unit)
      if (memcmp(buffer + at, character, static_cast<size_t>(unit)) == 0) return buffer + at;
  }
  return nullptr;
}

namespace {

constexpr uint32_t kUtf8Codepage = 1208;

// The local code page, looked up once; 0 when unknown.
uint32_t LocalCodepage() {
  static const uint32_t codepage = [] {
    int32_t status = 0;
    uint32_t id = NLS2_GetCodepageId(ucnv_getDefaultName(), &status);
    if (status != 0) {
      RAS1_Printf(&codepage_trace, __LINE__,
                  "*ERROR: unable to determined default local codepage ID\n");
      return 0u;
    }
    return id;
  }();
  return codepage;
}

struct LocaleRelease {
  void operator()(NLS2_Locale* locale) const {
    int32_t rc = NLS2_ReleaseLocale(locale);
    if (rc != 0)
      RAS1_Printf(&codepage_trace, __LINE__,
                  "*** NLS2_ReleaseLocale for locale @%p failed with rc %d\n",
                  static_cast<void*>(locale), rc);
  }
};

}  // namespace

int32_t QAV0_ConvertLocalBufferToUTF8(char* buffer, int32_t length, int32_t size) {
  uint32_t local = LocalCodepage();
  if (local == 0 || buffer == nullptr || length <= 0 || size <= 0 || size < length) {
    RAS1_Printf(&codepage_trace, __LINE__, "Error: input parameter invalid, %d @%p %d %d %d\n",
                local, static_cast<void*>(buffer), length, size, length);
    return 0;
  }
  std::vector<char> work(static_cast<size_t>(size) + 1, 0);
  int32_t status = 0;
  int32_t consumed = 0;
  NLS2_TranslateString(kUtf8Codepage, work.data(), size, local, buffer, length, &consumed, 0,
                       &status);
  if (status == NLS2_BUFFER_OVERFLOW) {
    RAS1_Printf(&codepage_trace, __LINE__,
                "Error: A buffer overflow occurred while converting the string %.*s from local "
                "codepageID %d to "
                "UTF-8. Result truncated (%d %d)\n",
                length, buffer, local, length, size);
    return 0;
  }
  if (status != 0) {
    RAS1_Printf(
        &codepage_trace, __LINE__,
        "Error: Unable to convert string from local codepageID %d to UTF-8. NLS2 Error: %d\n",
        local, status);
    return 0;
  }
  size_t converted = strnlen(work.data(), static_cast<size_t>(size));
  memcpy(buffer, work.data(), converted);
  if (converted < static_cast<size_t>(size)) buffer[converted] = '\0';
  return static_cast<int32_t>(converted);
}

int32_t QAV0_ConvertUTF8CommandToDOS(const char* command, int32_t length, char* output,
                                     int32_t output_size) {
  if (command == nullptr || output == nullptr || length <= 0 || output_size <= 0 ||
      output_size < length + 2)
    return 0;
  if (QAV0_IsASCIIdata(command, length)) {
    memcpy(output, command, static_cast<size_t>(length));
    output[length] = ' ';
    output[length + 1] = '\0';
    return length + 1;
  }
  std::unique_ptr<NLS2_Locale, LocaleRelease> locale(NLS2_GetThreadLocale());
  if (!locale) return 0;
  uint32_t codepage = QAV0_CheckSystemCommandCodepage(locale->codepage, locale->languageId);
  std::string text(command, static_cast<size_t>(length));
  if (text.back() != ' ') text += ' ';
  int32_t status = 0;
  int32_t consumed = 0;
  int32_t written =
      NLS2_TranslateString(codepage, output, output_size - 1, kUtf8Codepage, text.data(),
                           static_cast<int32_t>(text.size()), &consumed, 0, &status);
  if (status != 0) {
    RAS1_Printf(&codepage_trace, __LINE__,
                "***Error: Command data conversion failed, codepage %d status %d\n", codepage,
                status);
    return 0;
  }
  output[written] = '\0';
  return written;
}

int32_t QAV0_ConvertUTF8ToNative(const char* text, int32_t length, char* output,
                                 int32_t output_size) {
  if (text == nullptr || length <= 0 || output == nullptr || output_size <= 0) return 0;
  int32_t status = 0;
  std::unique_ptr<NLS2_Locale, LocaleRelease> locale(NLS2_GetLocale(0, 0, 0, &status));
  if (!locale) {
    RAS1_Printf(&codepage_trace, __LINE__, "Error: Unable to get locale object, error <%s>\n",
                u_errorName(static_cast<UErrorCode>(status)));
    return 0;
  }
  uint32_t codepage = locale->codepage;
  if (codepage == 0) {
    codepage = NLS2_GetCodepageId(ucnv_getDefaultName(), &status);
    if (status != 0)
      RAS1_Printf(&codepage_trace, __LINE__,
                  "Error: Unable to get codepage ID for <%s>, error <%s>\n", ucnv_getDefaultName(),
                  u_errorName(static_cast<UErrorCode>(status)));
  }
  if (codepage == 943) codepage = 932;
  int32_t consumed = 0;
  status = 0;
  int32_t written = NLS2_TranslateString(codepage, output, output_size, kUtf8Codepage, text, length,
                                         &consumed, 0, &status);
  if (status != 0) {
    char name[64];
    if (NLS2_GetCodepageName(codepage, name, sizeof name) == 0)
      RAS1_Printf(&codepage_trace, __LINE__,
                  "Error: Unable to convert supplied string from UTF8 to %s\n", name);
    else
      RAS1_Printf(&codepage_trace, __LINE__,
                  "Error: Unable to convert supplied string from UTF8 to codepage #%d\n", codepage);
    return 0;
  }
  return written;
}
