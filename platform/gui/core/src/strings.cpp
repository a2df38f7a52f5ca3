/*
 * Keeps one resource bundle for the whole process behind a mutex and turns numbers into UTF-8 text
 * from it. OpenProgramStrings fills the slot, LoadText reads it under the same lock, and
 * LoadTextOr adds a fallback text. Until an open has succeeded, lookups give empty text.
 */
#include "qguicore/strings.h"

#include <memory>
#include <mutex>

#include "qfn/utf8.h"
#include "qlctext/nls2.h"

namespace qguicore {

namespace {

struct BundleCloser {
  void operator()(NLS2_UResourceBundle* bundle) const { NLS2_ResourceClose(bundle); }
};

struct ProgramStrings {
  std::mutex lock;
  std::unique_ptr<NLS2_UResourceBundle, BundleCloser> bundle;
};

ProgramStrings& TheProgramStrings() {
  static ProgramStrings* strings = new ProgramStrings;  // kept to process end
  return *strings;
}

}  // namespace

bool OpenProgramStrings(const std::string& packagePath) {
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  if (locale == nullptr) return false;
  // ICU reads a path ending in a separator as the directory of the bundle's .res files.
  std::string directory = packagePath;
  if (directory.empty() || directory.back() != '/') directory += '/';
  std::unique_ptr<NLS2_UResourceBundle, BundleCloser> bundle(
      NLS2_ResourceOpen(directory.c_str(), locale, &status));
  NLS2_ReleaseLocale(locale);
  if (!bundle) return false;
  ProgramStrings& strings = TheProgramStrings();
  std::lock_guard<std::mutex> hold(strings.lock);
  // Closes the bundle opened before, if there was one, while the lock keeps lookups out. A failed
  // open has returned earlier, so it leaves the previous bundle in use.
  strings.bundle = std::move(bundle);
  return true;
}

std::string LoadText(int number) {
  ProgramStrings& strings = TheProgramStrings();
  std::lock_guard<std::mutex> hold(strings.lock);
  if (!strings.bundle) return {};
  int32_t length = 0;
  int32_t status = 0;
  const char16_t* text =
      NLS2_GetStringByKey(strings.bundle.get(), std::to_string(number).c_str(), &length, &status);
  if (text == nullptr) return {};
  // The text is copied out while the lock still keeps the bundle open.
  return qfn::Utf16ToUtf8(std::u16string_view(text, static_cast<size_t>(length)));
}

std::string LoadTextOr(int number, const char* english) {
  const std::string text = LoadText(number);
  // An entry that exists but is empty gives the English text too. english must not be null, as a
  // std::string is made from it.
  return text.empty() ? english : text;
}

}  // namespace qguicore
