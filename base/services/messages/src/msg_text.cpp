#include "msg_text.h"

#include <vector>

#include "qlctext/nls2.h"

namespace qbs::msg {

uint32_t locale_codepage() {
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  if (!locale) return kUtf8;
  uint32_t codepage = NLS2_GetLocaleNumInfo(locale, NLS2_CODEPAGE_ID, &status);
  NLS2_ReleaseLocale(locale);
  return status == 0 && codepage != 0 && codepage != 0xFFFFFFFFu ? codepage : kUtf8;
}

bool to_utf16(uint32_t codepage, std::string_view text, std::u16string* out) {
  out->clear();
  if (text.empty()) return true;
  // A byte never gives more than two units.
  std::vector<char> buffer(text.size() * 4 + 4);
  int32_t status = 0;
  int32_t consumed = 0;
  int32_t written = NLS2_TranslateString(kUtf16, buffer.data(), static_cast<int32_t>(buffer.size()), codepage,
                                         text.data(), static_cast<int32_t>(text.size()), &consumed, 0, &status);
  if (status > 0 || written < 0) return false;
  out->assign(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(written) / 2);
  while (!out->empty() && out->back() == u'\0') out->pop_back();
  return true;
}

std::string from_utf16(uint32_t codepage, const char16_t* text, std::size_t units, std::size_t limit) {
  if (!text || units == 0) return {};
  std::vector<char> buffer(units * 4 + 4);
  int32_t status = 0;
  int32_t consumed = 0;
  int32_t written = NLS2_TranslateString(codepage, buffer.data(), static_cast<int32_t>(buffer.size()), kUtf16,
                                         reinterpret_cast<const char*>(text), static_cast<int32_t>(units * 2),
                                         &consumed, 0, &status);
  if (status > 0 || written <= 0) return {};
  std::string out(buffer.data(), static_cast<std::size_t>(written));
  while (!out.empty() && out.back() == '\0') out.pop_back();
  if (out.size() > limit) {
    std::size_t cut = limit;
    if (codepage == kUtf8)
      while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

std::size_t units_of(const char16_t* text, std::size_t maximum) {
  std::size_t n = 0;
  while (text && n < maximum && text[n] != u'\0') ++n;
  return n;
}

}  // namespace qbs::msg
