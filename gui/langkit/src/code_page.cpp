// Code pages of languages, from the suite's locale map.
#include <string>

#include "langkit/langkit.h"
#include "locale_map.h"
#include "nls_state.h"
#include "qlctext/nls2.h"

namespace {

constexpr uint32_t kNoRowCodePage = 437;

// Goes from language id to locale name, to the suite's language id, to the map row; a miss at any
// stage gives kNoRowCodePage. Only the low 16 bits count, so 0x10409 is looked up as 0x0409.
uint32_t CodePageOf(uint32_t localeId) {
  std::string name = langkit::LocaleNameOfLanguage(static_cast<uint16_t>(localeId));
  if (name.empty()) return kNoRowCodePage;
  int32_t status = 0;
  uint32_t languageId = NLS2_LanguageIDFromShortPosixName(name.c_str(), &status);
  if (status != 0) return kNoRowCodePage;
  const qlctext::LocaleMapEntry* row = NLS2_GetLocaleMapEntry(languageId);
  return row != nullptr ? row->codepage : kNoRowCodePage;
}

uint16_t CurrentLanguage() {
  const NLSInternalControlTag* block = langkit::State().current;
  return block != nullptr ? block->langId : 0x409;
}

}  // namespace

extern "C" const char16_t* GetCPName(uint32_t localeId) {
  // The buffer is part of the shared state, so the next call overwrites the text returned before.
  // The remainder keeps it to six digits and a terminator.
  char16_t* buffer = langkit::State().codePageName;
  std::string digits = std::to_string(CodePageOf(localeId) % 1000000);
  for (size_t i = 0; i < digits.size(); ++i) buffer[i] = static_cast<char16_t>(digits[i]);
  buffer[digits.size()] = u'\0';
  return buffer;
}

extern "C" const char16_t* GetResourceCPName() { return GetCPName(CurrentLanguage()); }

extern "C" uint32_t GetResourceCP() { return CodePageOf(CurrentLanguage()); }
