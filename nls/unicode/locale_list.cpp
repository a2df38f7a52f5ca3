#include "locale_list.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "qfn/bss1.h"

namespace qlctext {
namespace {

// Zero-filled at load: a valid, unlocked lock and an empty list.
BSS1_Lock listLock;
NLS2_Locale* listHead = nullptr;
// Raised, under the lock, by every change of the list or of a listed object's fields: a
// snapshot taken at one count stays true while the count stays.
std::atomic<uint64_t> listChanges{1};

// The last snapshot this thread took, and the count it was taken at. Constant-initialised
// and trivially destroyed, in the static thread-local block: reaching it is one load.
struct KeptSnapshot {
  const NLS2_Locale* locale = nullptr;
  uint64_t changes = 0;
  LocaleSnapshot fields;
};
thread_local constinit KeptSnapshot kept [[gnu::tls_model("initial-exec")]];

}  // namespace

void noteLocaleChange() { listChanges.fetch_add(1, std::memory_order_release); }

LocaleListLock::LocaleListLock() { BSS1_GetLock(&listLock); }
LocaleListLock::~LocaleListLock() { BSS1_ReleaseLock(&listLock); }

bool isListed(const NLS2_Locale* locale) {
  if (locale == nullptr) return false;
  for (const NLS2_Locale* p = listHead; p != nullptr; p = p->pNext) {
    if (p == locale) return true;
  }
  return false;
}

const LocaleSnapshot* currentSnapshot(const NLS2_Locale* locale) {
  // The same object as last time, with nothing changed since: no lock and no walk.
  if (locale != nullptr && kept.locale == locale &&
      kept.changes == listChanges.load(std::memory_order_acquire))
    return &kept.fields;
  LocaleListLock lock;
  if (!isListed(locale)) return nullptr;
  kept.locale = locale;
  kept.changes = listChanges.load(std::memory_order_relaxed);
  kept.fields.languageId = locale->languageId;
  kept.fields.codepage = locale->codepage;
  std::memcpy(kept.fields.icuLocale, locale->ICU_Locale, sizeof kept.fields.icuLocale);
  kept.fields.icuLocale[sizeof kept.fields.icuLocale - 1] = '\0';
  return &kept.fields;
}

bool snapshotLocale(const NLS2_Locale* locale, LocaleSnapshot& out) {
  const LocaleSnapshot* fields = currentSnapshot(locale);
  if (fields == nullptr) return false;
  out = *fields;
  return true;
}

void appendLocale(NLS2_Locale* locale) {
  locale->pNext = nullptr;
  LocaleListLock lock;
  NLS2_Locale** link = &listHead;
  while (*link != nullptr) link = &(*link)->pNext;
  *link = locale;
  noteLocaleChange();
}

bool unlinkAndFreeLocale(NLS2_Locale* locale) {
  LocaleListLock lock;
  for (NLS2_Locale** link = &listHead; *link != nullptr; link = &(*link)->pNext) {
    if (*link == locale) {
      *link = locale->pNext;
      noteLocaleChange();
      std::free(locale);
      return true;
    }
  }
  return false;
}

}  // namespace qlctext
