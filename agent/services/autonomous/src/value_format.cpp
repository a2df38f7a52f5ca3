// Attribute values as text for the audit records of autonomous operation.
#include "value_format.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "qfn/ras1.h"
#include "qgn/autonomous.h"
#include "qlctext/nls2.h"

namespace {

constexpr uint32_t kUtf8 = 1208;
constexpr int32_t kCodepageItem = 9;

int TrimmedLength(const char* value, int length) {
  while (length > 1 && value[length - 1] == ' ') --length;
  return length;
}

// The process locale's code page, through the NLS layer; 0 when it gives none.
uint32_t ProcessCodepage() {
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  if (locale == nullptr) return 0;
  uint32_t codepage = NLS2_GetLocaleNumInfo(locale, kCodepageItem, &status);
  NLS2_ReleaseLocale(locale);
  return codepage;
}

// Writes a number in decimal without a terminator; the characters written.
int Decimal(char* out, int32_t number) {
  char text[16];
  int n = snprintf(text, sizeof text, "%d", number);
  memcpy(out, text, static_cast<size_t>(n));
  return n;
}

// A number of the value's type, when the value holds one.
template <class T>
int DecimalOf(char* out, int valueLength, const char* value) {
  if (valueLength < static_cast<int>(sizeof(T))) return 0;
  T number;
  memcpy(&number, value, sizeof number);
  return Decimal(out, number);
}

}  // namespace

IntfDtype Novem_SQLtypeToIntfDataType(int sqlType) {
  RAS1_DECLARE("QGN");
  switch (sqlType) {
    case 384:
    case 388:
    case 392:
    case 460:
    case 468:
    case 484:
      return IntfString;
    case 452:
      return IntfChar;
    case 456:
      return IntfLong;
    case 480:
      return IntfFloat;
    case 496:
      return IntfInt;
    case 500:
      return IntfShort;
    case 1022:
      return IntfUtf8;
    default:
      RAS1_TRACE(RAS1_DETAIL, "*WARNING: string data type used for SQL type %d", sqlType);
      return IntfString;
  }
}

int Novem_outputNumericValue(IntfDtype type, char* buffer, int offset, int valueLength,
                             const char* value) {
  return FormatValueForCodepage(type == IntfUtf8 ? ProcessCodepage() : 0, type, buffer, offset,
                                valueLength, value);
}

int FormatValueForCodepage(uint32_t codepage, IntfDtype type, char* buffer, int offset,
                           int valueLength, const char* value) {
  RAS1_DECLARE("QGN");
  char* out = buffer + offset;
  int count = 0;
  switch (type) {
    case IntfStruct:
    case IntfChar:
    case IntfString:
    case IntfByte:
    case IntfUtf8: {
      int length = valueLength > 0 ? TrimmedLength(value, valueLength) : 0;
      if (type == IntfUtf8 && length > 0) {
        // Translated into at most as many bytes as the value has.
        std::unique_ptr<char[]> local(new char[static_cast<size_t>(length)]);
        int32_t status = 0, consumed = 0;
        int32_t written = codepage != 0 ? NLS2_TranslateString(codepage, local.get(), length, kUtf8,
                                                               value, length, &consumed, 0, &status)
                                        : 0;
        if (written > 0 && written <= length && status <= 0) {
          memcpy(out, local.get(), static_cast<size_t>(written));
          count = written;
          break;
        }
        RAS1_TRACE(RAS1_ERROR,
                   "Unable to translate UTF8 data to Locale code page %d error %d\ndata copied to "
                   "display buffer as it",
                   static_cast<int>(codepage), status);
      }
      if (length > 0) memcpy(out, value, static_cast<size_t>(length));
      count = length;
      break;
    }
    case IntfInt:
      count = valueLength == 1 ? Decimal(out, static_cast<unsigned char>(value[0]))
                               : DecimalOf<int32_t>(out, valueLength, value);
      break;
    case IntfLong:
      count = DecimalOf<int32_t>(out, valueLength, value);
      break;
    case IntfShort:
      count = DecimalOf<int16_t>(out, valueLength, value);
      break;
    default:
      RAS1_TRACE(RAS1_DETAIL, "*WARNING: unsupported interface data type %d. Data not formatted",
                 type);
      break;
  }
  RAS1_TRACE(RAS1_DETAIL, "data type %d offset %d valueLen %d count %d", type, offset, valueLength,
             count);
  return count;
}
