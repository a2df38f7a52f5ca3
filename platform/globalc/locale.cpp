// GlobalC locales: objects named "ll_TT.codepage@modifier", the process-wide
// global locale, and the kit's start and end.
#include <sys/stat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstring>
#include <mutex>
#include <string>

#include "globalc/globalc.h"
#include "object_tables.h"

// Holds ids rather than names; 0 means none, since the tables have no id 0. The object owns its
// modifier text and shares nothing with the global locale, so it stays usable after GCTerm. The
// functions that report through lastError overwrite it on success too, so GCGetError tells only
// about the latest of them.
struct GCLocale {
  uint16_t language = 0;
  uint16_t territory = 0;
  uint16_t codepage = 0;
  std::string modifier;
  int lastError = GC_OK;
};

namespace globalc {
namespace {

// Must stay equal to the id of the UTF-8 row in the object tables, because parseName stores it
// without a lookup.
constexpr uint16_t kUtf8 = 1208;
// Bounds the names parseName accepts, so a global locale name fits in 128 bytes with its
// terminator.
constexpr size_t kMaxNameLength = 127;

// The mutex guards both fields below it. It is not recursive: code that holds it must not call
// isInitialized, which takes it again.
struct KitState {
  std::mutex mutex;
  bool initialized = false;
  std::string globalLocale;
};

// A function-local static is built on first use, so the state exists even when another static's
// constructor calls into the kit.
KitState& kit() {
  static KitState state;
  return state;
}

// The answer is a snapshot: the lock is released on return, so another thread may call GCTerm
// before the caller acts on it.
bool isInitialized() {
  std::lock_guard<std::mutex> lock(kit().mutex);
  return kit().initialized;
}

// The process's own default, from ICU: its language and country in UTF-8.
std::string defaultLocaleName() {
  // GCInit calls this function with the kit's mutex held, so nothing here may take that lock.
  char language[16] = {}, country[16] = {};
  UErrorCode err = U_ZERO_ERROR;
  uloc_getLanguage(uloc_getDefault(), language, sizeof language, &err);
  uloc_getCountry(uloc_getDefault(), country, sizeof country, &err);
  // Only names in the object tables are used, so that parseName accepts the result later. A
  // default of de_AT gives "de_AT.UTF-8"; an unlisted language becomes "en", and an unlisted or
  // empty country is left out.
  std::string name = findByName(GC_LANGUAGE, language) ? language : "en";
  if (findByName(GC_TERRITORY, country)) name += std::string("_") + country;
  return name + ".UTF-8";
}

// Parses "ll[_TT][.codepage][@modifier]"; GC_OK or GC_NOT_FOUND.
int parseName(const std::string& name, GCLocale& out) {
  if (name.size() > kMaxNameLength) return GC_NOT_FOUND;
  std::string rest = name;
  // The parts are cut off from the right: modifier, code page, then territory. The order matters
  // because a modifier may hold dots and a code page underscores: "en_US.ISO_8859-1" must lose its
  // code page before the underscore is searched. "de_AT.ISO-8859-1@euro" yields "euro",
  // "ISO-8859-1", "AT" and leaves "de".
  size_t at = rest.find('@');
  if (at != std::string::npos) {
    out.modifier = rest.substr(at + 1);
    rest.resize(at);
  }
  std::string codepage;
  size_t dot = rest.find('.');
  if (dot != std::string::npos) {
    codepage = rest.substr(dot + 1);
    rest.resize(dot);
  }
  std::string territory;
  size_t underscore = rest.find('_');
  if (underscore != std::string::npos) {
    territory = rest.substr(underscore + 1);
    rest.resize(underscore);
  }
  // What is left must be a listed language, so an empty one fails here. On failure the output may
  // already be partly filled; callers discard it.
  const TableObject* language = findByName(GC_LANGUAGE, rest);
  if (language == nullptr) return GC_NOT_FOUND;
  out.language = language->object.id;
  // An empty territory, as in "de" or "de_", is accepted and leaves the id at 0.
  if (!territory.empty()) {
    const TableObject* t = findByName(GC_TERRITORY, territory);
    if (t == nullptr) return GC_NOT_FOUND;
    out.territory = t->object.id;
  }
  out.codepage = kUtf8;
  if (!codepage.empty()) {
    // Aliases are tried first because findByName knows only a page's own name: "ISO-8859-1"
    // becomes "ISO8859-1" and then id 819. A name that is no alias is looked up as it stands.
    const char* own = GCGetCodepageFromAlias(nullptr, codepage.c_str());
    const TableObject* c = findByName(GC_CODEPAGE, own != nullptr ? own : codepage);
    if (c == nullptr) return GC_NOT_FOUND;
    out.codepage = c->object.id;
  }
  return GC_OK;
}

// An id without an object, such as territory 0, gives an empty text rather than null, so callers
// can build strings from the result directly.
const char* nameOf(int category, uint16_t id) {
  const TableObject* o = findById(category, id);
  return o != nullptr ? o->object.name : "";
}

// ICU's English name of a language or territory, in ASCII.
std::string englishDisplayName(const std::string& locale, bool territory) {
  // ICU may write at most 63 units, and a longer name counts as a failure and gives an empty text.
  // The zero-filled 64-byte array keeps the narrow copy terminated, because u_austrncpy adds no
  // terminator when it copies exactly n characters.
  UChar wide[64];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = territory ? uloc_getDisplayCountry(locale.c_str(), "en", wide, 63, &err)
                        : uloc_getDisplayLanguage(locale.c_str(), "en", wide, 63, &err);
  if (U_FAILURE(err)) return "";
  char display[64] = {};
  u_austrncpy(display, wide, n < 63 ? n : 63);
  return display;
}

// The known flag separates an unsupported entry from one whose text is empty, such as the
// territory of a locale named just "de".
std::string textEntry(const GCLocale& l, int entry, bool* known) {
  *known = true;
  switch (entry) {
    case GC_TEXT_LANGUAGE:
      return nameOf(GC_LANGUAGE, l.language);
    case GC_TEXT_TERRITORY:
      return nameOf(GC_TERRITORY, l.territory);
    case GC_TEXT_CODEPAGE:
    case GC_TEXT_CODEPAGE_NAME:
      return nameOf(GC_CODEPAGE, l.codepage);
    case GC_TEXT_MODIFIER:
      return l.modifier;
    case GC_TEXT_LANGUAGE_DISPLAY:
      return englishDisplayName(nameOf(GC_LANGUAGE, l.language), false);
    case GC_TEXT_TERRITORY_DISPLAY:
      // ICU wants a whole locale name to find a country, so the territory is put behind the
      // undetermined language: "und_AT" gives "Austria".
      return englishDisplayName(std::string("und_") + nameOf(GC_TERRITORY, l.territory), true);
    default:
      *known = false;
      return "";
  }
}

// The object is looked up before anything is stored, so a refused text leaves the locale as it
// was. An empty territory is refused too, since no object has an empty name. The display-name
// entries can be read but not set.
int setTextEntry(GCLocale& l, int entry, const std::string& text) {
  switch (entry) {
    case GC_TEXT_LANGUAGE:
    case GC_TEXT_TERRITORY: {
      int category = entry == GC_TEXT_LANGUAGE ? GC_LANGUAGE : GC_TERRITORY;
      const TableObject* o = findByName(category, text);
      if (o == nullptr) return GC_NOT_FOUND;
      (entry == GC_TEXT_LANGUAGE ? l.language : l.territory) = o->object.id;
      return GC_OK;
    }
    case GC_TEXT_CODEPAGE:
    case GC_TEXT_CODEPAGE_NAME: {
      // Takes an alias or the page's own name, as parseName does.
      const char* own = GCGetCodepageFromAlias(nullptr, text.c_str());
      const TableObject* o = findByName(GC_CODEPAGE, own != nullptr ? own : text);
      if (o == nullptr) return GC_NOT_FOUND;
      l.codepage = o->object.id;
      return GC_OK;
    }
    case GC_TEXT_MODIFIER:
      l.modifier = text;
      return GC_OK;
    default:
      return GC_NOT_FOUND;
  }
}

// The length counts the terminator: "de" needs 3 bytes, and with 2 the buffer is left untouched.
// Text is not cut short to fit.
int copyText(GCLocale* l, const std::string& text, char* buffer, int length) {
  if (buffer == nullptr || length <= 0 || text.size() + 1 > static_cast<size_t>(length))
    return l->lastError = GC_BUFFER_TOO_SMALL;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return l->lastError = GC_OK;
}

// Here the length counts UTF-16 units, again with the terminator.
int copyWide(GCLocale* l, const std::string& text, char16_t* buffer, int length) {
  if (buffer == nullptr || length <= 0 || text.size() + 1 > static_cast<size_t>(length))
    return l->lastError = GC_BUFFER_TOO_SMALL;
  u_uastrncpy(reinterpret_cast<UChar*>(buffer), text.c_str(), static_cast<int32_t>(text.size()));
  // u_uastrncpy writes no terminator when it fills its whole count, so it is added here; the size
  // check above left room for it.
  buffer[text.size()] = 0;
  return l->lastError = GC_OK;
}

// Units outside ASCII turn into '?', which matches no object name, so such a language, territory
// or code page ends as GC_NOT_FOUND. A modifier is stored with the '?' in it.
std::string narrow(const char16_t* text, int length) {
  std::string out;
  for (int i = 0; i < length && text[i] != 0; ++i) {
    out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  }
  return out;
}

}  // namespace
}  // namespace globalc

using namespace globalc;

extern "C" {

// The directory is only checked for being one; nothing is read from it. A bad one leaves the kit
// uninitialized, so the call can be repeated with another.
int GCInit(const char* dir, void*, void*, int, int) {
  std::lock_guard<std::mutex> lock(kit().mutex);
  if (kit().initialized) return GC_ALREADY_INITIALIZED;
  struct stat info;
  if (dir != nullptr && (stat(dir, &info) != 0 || !S_ISDIR(info.st_mode)))
    return GC_NO_LOCALE_DEFINITIONS;
  kit().initialized = true;
  kit().globalLocale = defaultLocaleName();
  return GC_OK;
}

int GCTerm(int) {
  std::lock_guard<std::mutex> lock(kit().mutex);
  kit().initialized = false;
  kit().globalLocale.clear();
  return GC_OK;
}

int GCSetLocale(const char* name, int /*categories*/) {
  if (!isInitialized()) return GC_NOT_INITIALIZED;
  // Replaces an absent name before parsing, outside the lock.
  std::string wanted = name != nullptr && *name != '\0' ? name : defaultLocaleName();
  // Parsed into a throwaway object just to validate the name. The global locale keeps the text as
  // given, and GCGetLocale parses it again each time it is asked for.
  GCLocale check;
  int rc = parseName(wanted, check);
  if (rc != GC_OK) return rc;
  std::lock_guard<std::mutex> lock(kit().mutex);
  kit().globalLocale = wanted;
  return GC_OK;
}

int GCGetGlobalLocaleName(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(kit().mutex);
  const std::string& name = kit().globalLocale;
  if (buffer == nullptr || name.size() + 1 > size) return GC_BUFFER_TOO_SMALL;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return GC_OK;
}

// The caller owns the result and gives it back through GCReleaseLocale. The rc pointer is written
// on each path and must not be null.
GCLocale* GCGetLocale(const char* name, uint32_t /*options*/, int* rc) {
  if (!isInitialized()) {
    *rc = GC_NOT_INITIALIZED;
    return nullptr;
  }
  std::string wanted;
  if (name != nullptr && *name != '\0') {
    wanted = name;
  } else {
    // Copies the name under the lock, so that parsing works on text no other thread can change.
    std::lock_guard<std::mutex> lock(kit().mutex);
    wanted = kit().globalLocale;
  }
  auto* locale = new GCLocale;
  *rc = parseName(wanted, *locale);
  if (*rc != GC_OK) {
    delete locale;
    return nullptr;
  }
  return locale;
}

void GCReleaseLocale(GCLocale* locale, int) { delete locale; }

GCLocale* GCConvertNativeLocale(const char* nativeName, uint32_t options, int* rc) {
  if (nativeName == nullptr) {
    *rc = GC_NOT_FOUND;
    return nullptr;
  }
  std::string name = nativeName;
  // Only these exact spellings are mapped; "C" ends up with code page 367.
  if (name == "C" || name == "POSIX") name = "en_US.ASCII";
  // GCGetLocale would read an empty name as the global locale, so it is turned away first.
  if (name.empty()) {
    *rc = GC_NOT_FOUND;
    return nullptr;
  }
  return GCGetLocale(name.c_str(), options, rc);
}

// Only language and territory count: "de_AT" gives 0x0C07 whatever the code page or modifier. When
// ICU knows no id, the output is left unwritten.
int GCConvertLocale(GCLocale* locale, uint32_t* windowsLocaleId, uint32_t) {
  std::string name = nameOf(GC_LANGUAGE, locale->language);
  if (locale->territory != 0) name += std::string("_") + nameOf(GC_TERRITORY, locale->territory);
  uint32_t id = uloc_getLCID(name.c_str());
  if (id == 0) {
    locale->lastError = GC_NOT_FOUND;
    return 0;
  }
  *windowsLocaleId = id;
  locale->lastError = GC_OK;
  return 1;
}

int GCGetError(GCLocale* locale) { return locale != nullptr ? locale->lastError : GC_NOT_FOUND; }

int32_t GCGetLocaleNumInfo(GCLocale* locale, int entry, void*) {
  locale->lastError = GC_OK;
  switch (entry) {
    case GC_NUM_LANGUAGE: return locale->language;
    case GC_NUM_TERRITORY: return locale->territory;
    case GC_NUM_CODEPAGE: return locale->codepage;
    default:
      locale->lastError = GC_NOT_FOUND;
      // Ids are 16 bits wide, so -1 cannot be mistaken for one.
      return -1;
  }
}

int GCSetLocaleNumInfo(GCLocale* locale, int entry, int32_t value, void*) {
  int category = entry == GC_NUM_LANGUAGE    ? GC_LANGUAGE
                 : entry == GC_NUM_TERRITORY ? GC_TERRITORY
                 : entry == GC_NUM_CODEPAGE  ? GC_CODEPAGE
                                             : -1;
  // The range is tested before the cast, since 65537 would be cut to 1 and pass as a valid id.
  // Zero is refused as well, having no object.
  if (category < 0 || value < 0 || value > 0xFFFF ||
      findById(category, static_cast<uint16_t>(value)) == nullptr)
    return locale->lastError = GC_NOT_FOUND;
  uint16_t id = static_cast<uint16_t>(value);
  (category == GC_LANGUAGE ? locale->language
   : category == GC_TERRITORY ? locale->territory
                              : locale->codepage) = id;
  return locale->lastError = GC_OK;
}

int GCGetLocaleTextInfo(GCLocale* locale, int entry, char* buffer, int length, void*) {
  bool known = false;
  std::string text = textEntry(*locale, entry, &known);
  if (!known) return locale->lastError = GC_NOT_FOUND;
  return copyText(locale, text, buffer, length);
}

int GCGetLocaleTextInfoW(GCLocale* locale, int entry, char16_t* buffer, int length, void*) {
  bool known = false;
  std::string text = textEntry(*locale, entry, &known);
  if (!known) return locale->lastError = GC_NOT_FOUND;
  return copyWide(locale, text, buffer, length);
}

int GCGetLocaleTextInfoU(GCLocale* locale, int entry, char16_t* buffer, int length,
                         void* argument) {
  return GCGetLocaleTextInfoW(locale, entry, buffer, length, argument);
}

int GCGetLocaleTextInfoEx(GCLocale* locale, int entry, char* buffer, int length, void* argument,
                          uint32_t) {
  return GCGetLocaleTextInfo(locale, entry, buffer, length, argument);
}

int GCSetLocaleTextInfo(GCLocale* locale, int entry, const char* text, int length, void*) {
  if (text == nullptr || length < 0) return locale->lastError = GC_NOT_FOUND;
  // The length is an upper limit: the text ends at its first null byte if that comes sooner.
  return locale->lastError = setTextEntry(*locale, entry, std::string(text, strnlen(text, length)));
}

int GCSetLocaleTextInfoW(GCLocale* locale, int entry, const char16_t* text, int length, void*) {
  if (text == nullptr || length < 0) return locale->lastError = GC_NOT_FOUND;
  return locale->lastError = setTextEntry(*locale, entry, narrow(text, length));
}

int GCSetLocaleTextInfoU(GCLocale* locale, int entry, const char16_t* text, int length,
                         void* argument) {
  return GCSetLocaleTextInfoW(locale, entry, text, length, argument);
}

int GCSetLocaleTextInfoEx(GCLocale* locale, int entry, const char* text, int length,
                          void* argument, uint32_t) {
  return GCSetLocaleTextInfo(locale, entry, text, length, argument);
}

}  // extern "C"
