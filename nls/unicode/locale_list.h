// The process-wide list of locale objects and the lock that guards it.
//
// A caller never touches an object's fields outside the lock: the object is
// checked and read (or changed) under one hold, so a release by another
// thread cannot pull it away in between.
#pragma once

#include <cstdint>

#include "qlctext/nls2.h"

namespace qlctext {

// The fields of an object as they were when it was checked.
struct LocaleSnapshot {
  uint32_t languageId = 0;
  uint32_t codepage = 0;
  char icuLocale[NLS2_LOCALE_NAME_SIZE] = {};
};

// Holds the list lock for its lifetime.
class LocaleListLock {
 public:
  LocaleListLock();
  ~LocaleListLock();
  LocaleListLock(const LocaleListLock&) = delete;
  LocaleListLock& operator=(const LocaleListLock&) = delete;
};

// Whether the pointer is an object on the list. The caller holds the lock.
bool isListed(const NLS2_Locale* locale);

// Marks a change of the list or of an object's fields (after the change).
void noteLocaleChange();

// The calling thread's copy of the object's fields, taken under the lock when the object
// or anything listed changed since its last one; null when the object is not on the list.
// Valid until the thread's next snapshot.
const LocaleSnapshot* currentSnapshot(const NLS2_Locale* locale);

// Copies the object's fields when it is on the list (currentSnapshot); false otherwise.
bool snapshotLocale(const NLS2_Locale* locale, LocaleSnapshot& out);

// Appends a new object at the tail of the list.
void appendLocale(NLS2_Locale* locale);

// Unlinks the object and frees it; false when it was not on the list.
bool unlinkAndFreeLocale(NLS2_Locale* locale);

}  // namespace qlctext
