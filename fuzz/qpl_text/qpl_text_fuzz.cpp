// Fuzz entry of the class library's narrow text: bytes from outside made into a string
// must come out as the national-language layer converts them (the library converts
// well-formed UTF-8 itself and leaves the rest to the layer), and the string's units
// back into narrow text as the layer converts them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qlctext/nls2.h"
#include "qpl/string.h"

namespace {

std::u16string LayerUnits(NLS2_Locale* locale, const std::string& text) {
  int32_t status = 0;
  const int32_t n = static_cast<int32_t>(text.size()) + 1;
  std::vector<char16_t> units(static_cast<size_t>(n));
  int32_t written = NLS2_toUTF16(locale, text.c_str(), n, units.data(), n, &status);
  if (status > 0 || written < 0) return u"<failed>";
  std::u16string out(units.data(), static_cast<size_t>(written));
  return out.substr(0, out.find(u'\0'));
}

std::string LayerText(NLS2_Locale* locale, const std::u16string& units) {
  int32_t status = 0;
  std::vector<char> text((units.size() + 1) * 4);
  NLS2_fromUTF16(locale, units.c_str(), static_cast<int32_t>(text.size()), text.data(),
                 static_cast<int32_t>(units.size() + 1), &status);
  if (status > 0) return "<failed>";
  return std::string(text.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 12) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));  // narrow text ends at its first zero
  int32_t status = 0;
  static NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  if (locale == nullptr) __builtin_trap();
  QPL::String s(text.c_str());
  std::u16string units(s.getData(), s.length());
  if (units != LayerUnits(locale, text)) __builtin_trap();
  std::string back = static_cast<const char*>(s.c_str());
  if (back != LayerText(locale, units)) __builtin_trap();
  return 0;
}
