#include "locale_list.h"

#include <cstdlib>
#include <cstring>

#include "qfn/bss1.h"

namespace qlctext {
namespace {

// Zero-filled at load: a valid, unlocked lock and an empty list.
BSS1_Lock listLock;
NLS2_Locale* listHead = nullptr;

}  // namespace

LocaleListLock::LocaleListLock() { BSS1_GetLock(&listLock); }
LocaleListLock::~LocaleListLock() { BSS1_ReleaseLock(&listLock); }

bool isListed(const NLS2_Locale* locale) {
  if (locale == nullptr) return false;
  for (const NLS2_Locale* p = listHead; p != nullptr; p = p->pNext) {
    if (p == locale) return true;
  }
  return false;
}

bool snapshotLocale(const NLS2_Locale* locale, LocaleSnapshot& out) {
  LocaleListLock lock;
  if (!isListed(locale)) return false;
  out.languageId = locale->languageId;
  out.codepage = locale->codepage;
  std::memcpy(out.icuLocale, locale->ICU_Locale, sizeof out.icuLocale);
  out.icuLocale[sizeof out.icuLocale - 1] = '\0';
  return true;
}

void appendLocale(NLS2_Locale* locale) {
  locale->pNext = nullptr;
  LocaleListLock lock;
  NLS2_Locale** link = &listHead;
  while (*link != nullptr) link = &(*link)->pNext;
  *link = locale;
}

bool unlinkAndFreeLocale(NLS2_Locale* locale) {
  LocaleListLock lock;
  for (NLS2_Locale** link = &listHead; *link != nullptr; link = &(*link)->pNext) {
    if (*link == locale) {
      *link = locale->pNext;
      std::free(locale);
      return true;
    }
  }
  return false;
}

}  // namespace qlctext
