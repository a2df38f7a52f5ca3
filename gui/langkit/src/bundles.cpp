// The bundle of the current language, cached, and catalogue messages read from it.
#include <unicode/msgfmt.h>
#include <unicode/ures.h>

#include <cstring>
#include <string>

#include "formatting_locale.h"
#include "name_format.h"
#include "nls_state.h"
#include "resource_module.h"

namespace langkit {

namespace {

// The plain cast loses nothing, since the field is filled from narrow characters. CopyCode writes
// at most two of its eight places and zeroes the rest, so the loop finds its end.
std::string NarrowCode(const NLSInternalControlTag* block) {
  std::string code;
  for (const char16_t* c = block->languageCode; *c != u'\0'; ++c)
    code.push_back(static_cast<char>(*c));
  return code;
}

// With the format \"nls_%s\" the code \"en\" gives \"nls_en\". A format that FormatName rejects
// yields the bare code instead of a failure.
std::string BundleName(const NLSInternalControlTag* block, const std::string& code) {
  std::string name;
  const char* format = block->bundleNameFormat != nullptr ? block->bundleNameFormat : "nls_%s";
  if (!FormatName<char>(format, {code}, &name)) return code;
  return name;
}

UResourceBundle* OpenDirect(const char* package, const std::string& name) {
  UErrorCode error = U_ZERO_ERROR;
  // A direct open looks for exactly this name and does no locale fallback, which is why OpenBundle
  // and ReadFromRoot try the root bundle themselves.
  UResourceBundle* bundle = ures_openDirect(package, name.c_str(), &error);
  if (U_FAILURE(error)) {
    ures_close(bundle);
    return nullptr;
  }
  return bundle;
}

// The named bundle (that of the block's language for null), else the root bundle, else
// English from the program's own catalogue.
UResourceBundle* OpenBundle(const char* bundleName) {
  NLSInternalControlTag* block = State().current;
  if (block == nullptr) return nullptr;
  std::string name =
      bundleName != nullptr ? std::string(bundleName) : BundleName(block, NarrowCode(block));
  if (UResourceBundle* bundle = OpenDirect(block->packageName, name)) return bundle;
  if (UResourceBundle* bundle = OpenDirect(block->packageName, BundleName(block, "root")))
    return bundle;
  // Without a loaded resource module the English catalogue is not tried, and the caller gets null.
  if (block->resourceModule == nullptr) return nullptr;
  // The program's own data goes under a package name of its own rather than over a
  // registration the language library made.
  uint32_t ignored = 0;
  // The status bits are dropped: if the registration fails, the open that follows fails too and
  // returns null.
  RegisterCatalogue(block, OwnModule(), kOwnPackage, &ignored);
  return OpenDirect(kOwnPackage, BundleName(block, kOwnPackage));
}

// Looks the key up in the root bundle of the current package.
icu::UnicodeString ReadFromRoot(const char* key, UErrorCode& status) {
  NLSInternalControlTag* block = State().current;
  if (block == nullptr) {
    status = U_MISSING_RESOURCE_ERROR;
    return {};
  }
  UErrorCode error = U_ZERO_ERROR;
  UResourceBundle* root =
      ures_openDirect(block->packageName, BundleName(block, "root").c_str(), &error);
  icu::UnicodeString text;
  int32_t length = 0;
  const UChar* found = U_SUCCESS(error) ? ures_getStringByKey(root, key, &length, &error) : nullptr;
  // setTo copies the characters, which belong to the bundle, so the text stays valid once root is
  // closed.
  if (U_SUCCESS(error) && found != nullptr) text.setTo(found, length);
  ures_close(root);
  status = error;
  return text;
}

}  // namespace

void ReleaseBundleCache() {
  BundleCache& cache = State().cache;
  // The C++ object holds a copy of the handle made by ICU, so both have to be released; a later
  // lookup then opens the bundle again.
  cache.object.reset();
  if (cache.handle != nullptr) ures_close(cache.handle);
  cache.handle = nullptr;
}

}  // namespace langkit

using langkit::State;

// The cached handle is returned for a matching name, or when its locale can't be read. A null name
// otherwise opens a new bundle even if one is cached. A new handle is not stored here, so it is
// the cache's only if GetResourceBundle takes it over.
extern "C" UResourceBundle* GetUResourceBundle(const char* bundleName) {
  langkit::BundleCache& cache = State().cache;
  if (cache.handle != nullptr) {
    UErrorCode error = U_ZERO_ERROR;
    const char* locale = ures_getLocaleByType(cache.handle, ULOC_ACTUAL_LOCALE, &error);
    if (U_FAILURE(error) || locale == nullptr ||
        (bundleName != nullptr && std::strcmp(locale, bundleName) == 0))
      return cache.handle;
  }
  return langkit::OpenBundle(bundleName);
}

icu::ResourceBundle* GetResourceBundle(const char* bundleName) {
  langkit::BundleCache& cache = State().cache;
  UResourceBundle* handle = GetUResourceBundle(bundleName);
  // The new bundle is opened before the old one is released, so a failed open leaves the cache as
  // it was. The returned object belongs to the cache and lasts until the next release.
  if (handle == nullptr) return nullptr;
  if (handle == cache.handle) return cache.object.get();
  langkit::ReleaseBundleCache();
  cache.handle = handle;
  UErrorCode error = U_ZERO_ERROR;
  cache.object = std::make_unique<icu::ResourceBundle>(handle, error);
  return cache.object.get();
}

icu::UnicodeString& FormatMsg(const char* messageId, const icu::Formattable* arguments,
                              int32_t count, icu::UnicodeString& appendTo, UErrorCode& status) {
  if (messageId == nullptr) {
    status = U_ILLEGAL_ARGUMENT_ERROR;
    return appendTo;
  }
  langkit::BundleCache& cache = State().cache;
  // An object already cached is used as it is, so the language is looked up only when the cache is
  // empty.
  if (!cache.object) GetResourceBundle(nullptr);
  icu::UnicodeString identifier(messageId, -1, US_INV);
  if (!cache.object) {
    status = U_MISSING_RESOURCE_ERROR;
    return appendTo.append(identifier);
  }
  status = U_ZERO_ERROR;
  icu::UnicodeString pattern = cache.object->getStringEx(messageId, status);
  if (U_FAILURE(status)) {
    pattern = langkit::ReadFromRoot(messageId, status);
    // The id stands in for a message found in neither bundle, and status keeps the failure, so the
    // caller has something to show and can still tell.
    if (U_FAILURE(status)) return appendTo.append(identifier);
  }
  status = U_ZERO_ERROR;
  icu::MessageFormat format(pattern, langkit::FormattingLocale(), status);
  if (U_FAILURE(status)) return appendTo.append(identifier);
  icu::FieldPosition ignored;
  return format.format(arguments, count, appendTo, ignored, status);
}
