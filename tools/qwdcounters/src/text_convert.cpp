/*
 * Each conversion is one call to the language layer on a buffer filled beforehand with nulls or
 * blanks. Lengths passed to that layer are in bytes, not in wide units.
 */
#include "src/text_convert.h"

#include <cstring>
#include <vector>

#include "qlctext/nls2.h"

namespace qwdc {

namespace {
constexpr uint32_t kAscii = 367;
}

std::u16string AnsiToWide(const char* text) {
  if (!text || !*text) return {};
  size_t length = std::strlen(text);
  // One wide unit per byte, and the terminator.
  std::vector<char16_t> wide(length + 1, u'\0');
  int32_t written = 0;
  int32_t status = 0;
  // The source length of -1 means a null-terminated text. For "abc" the target is 4 units, passed
  // as 8 bytes.
  NLS2_TranslateString(NLS2_UTF_16LE, reinterpret_cast<char*>(wide.data()),
                       static_cast<int32_t>(wide.size() * sizeof(char16_t)), kAscii, text, -1,
                       &written, NLS2_NULL_TERMINATE, &status);
  // The string below is built by scanning for a null, so the last unit is forced to one to keep
  // the scan inside the buffer.
  wide.back() = u'\0';
  return std::u16string(wide.data());
}

std::string WideToAscii(const std::u16string& text) {
  std::vector<char> narrow(text.size() + 1, '\0');
  int32_t written = 0;
  int32_t status = 0;
  NLS2_TranslateString(kAscii, narrow.data(), static_cast<int32_t>(narrow.size()), NLS2_UTF_16LE,
                       reinterpret_cast<const char*>(text.data()),
                       static_cast<int32_t>(text.size() * sizeof(char16_t)), &written,
                       NLS2_NULL_TERMINATE, &status);
  narrow.back() = '\0';
  return std::string(narrow.data());
}

void WideToColumn(const std::u16string& text, uint32_t codepage, uint8_t* column, int32_t length) {
  // A negative length would turn into a huge size_t in the memset.
  if (length <= 0) return;
  std::memset(column, ' ', static_cast<size_t>(length));
  if (text.empty()) return;
  int32_t written = 0;
  int32_t status = 0;
  NLS2_TranslateString(codepage, reinterpret_cast<char*>(column), length, NLS2_UTF_16LE,
                       reinterpret_cast<const char*>(text.data()),
                       static_cast<int32_t>(text.size() * sizeof(char16_t)), &written,
                       NLS2_STRING_FILL, &status);
}

}  // namespace qwdc
