/*
 * Opens ICU converters and collators when the cache has none to lend, and files them in the
 * thread's cache once their loan ends. A loan opened this way has slot -1 and owns its object;
 * ending it runs keepOpened, which fills a free slot, evicts the least recently used object or,
 * with all slots lent, closes its own. A loan of a cached object only marks the slot as lent.
 * Loans keep a bare pointer to the cache and nothing here locks, so a loan must end on its own
 * thread, before that thread's cache is destroyed.
 */
#include "converter_cache.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>

#include <memory>
#include <utility>

#include "nls2_internal.h"

namespace qlctext {
namespace {

// The slot an object given back goes to: a free one, else the least recently used
// of those not lent (its object closed by the caller); -1 when every slot is lent.
template <typename Slot, typename Held>
int32_t slotToFill(Slot* slots, int32_t count, Held Slot::*held) {
  int32_t chosen = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (slots[i].*held == nullptr) return i;
    // A lent slot is passed over because its loan still uses the object. With last uses 5, 3 and 9
    // and the second slot lent, slot 0 is chosen.
    if (!slots[i].lent && (chosen < 0 || slots[i].lastUse < slots[chosen].lastUse)) chosen = i;
  }
  return chosen;
}

// Owns the thread's cache and closes it when the thread ends.
struct CacheOwner {
  std::unique_ptr<ThreadCache> cache;
  // This body runs before the member is destroyed, so the pointer is already null while the cache
  // closes its objects.
  ~CacheOwner() { threadCachePointer = nullptr; }
};
thread_local CacheOwner owner;

}  // namespace

thread_local constinit ThreadCache* threadCachePointer = nullptr;

ThreadCache& makeThreadCache() {
  if (!owner.cache) owner.cache = std::make_unique<ThreadCache>();
  threadCachePointer = owner.cache.get();
  return *owner.cache;
}

ThreadCache::~ThreadCache() {
  // Free slots hold null, which the ICU close functions ignore; lent objects are closed too.
  for (auto& c : converters) ucnv_close(c.converter);
  for (auto& c : collators) ucol_close(c.collator);
}

namespace {

UConverter* openConverter(ConverterKind kind, uint32_t id, const char* name, int32_t* status) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* converter = nullptr;
  switch (kind) {
    // This call yields the converter itself and is handed status directly, so the error check
    // after the switch does not apply to it.
    case ConverterKind::kCodepageId: {
      int32_t twoZero = 0;
      return NLS2_MapCodepageIdToName(id, &twoZero, status);
    }
    case ConverterKind::kCcsid:
      converter = ucnv_openCCSID(static_cast<int32_t>(id), UCNV_IBM, &err);
      break;
    case ConverterKind::kName:
      converter = ucnv_open(name, &err);
      break;
  }
  *status = err;
  if (U_FAILURE(err)) {
    ucnv_close(converter);
    return nullptr;
  }
  return converter;
}

}  // namespace

void ConverterLoan::keepOpened() {
  ThreadCache& cache = *cache_;
  int32_t i = slotToFill(cache.converters, kMaxCachedConverters, &ConverterSlot::converter);
  if (i < 0) {
    ucnv_close(converter_);
    return;
  }
  // The slot holds either null or the evicted converter, which must be closed before its pointer
  // is overwritten.
  ucnv_close(cache.converters[i].converter);
  cache.converters[i] = {key_, converter_, terminatorWidth_, false, ++cache.clock};
  // Written for other kinds too, so that no evicted converter's name stays behind in the slot.
  cache.converterNames[i] = std::move(name_);
}

// Nulling the source's converter is what stops its destructor from giving the same converter back
// twice.
ConverterLoan::ConverterLoan(ConverterLoan&& other) noexcept
    : converter_(std::exchange(other.converter_, nullptr)),
      terminatorWidth_(other.terminatorWidth_),
      cache_(other.cache_),
      slot_(other.slot_),
      settled_(other.settled_),
      key_(other.key_),
      name_(std::move(other.name_)) {}

ConverterLoan& ConverterLoan::operator=(ConverterLoan&& other) noexcept {
  if (this != &other) {
    // This must come first, since giving back relies on the old cache, slot and settled fields.
    if (converter_ != nullptr) giveBack();
    converter_ = std::exchange(other.converter_, nullptr);
    terminatorWidth_ = other.terminatorWidth_;
    cache_ = other.cache_;
    slot_ = other.slot_;
    settled_ = other.settled_;
    key_ = other.key_;
    name_ = std::move(other.name_);
  }
  return *this;
}

ConverterLoan borrowNamedOrOpen(ThreadCache& cache, ConverterKind kind, uint32_t id,
                                const char* name, int32_t* status) {
  *status = 0;
  const uint64_t key = converterKey(kind, id);
  // Other kinds were already searched for by borrowConverter. Names borrowed through borrowNamed
  // all use id 0 and so share the key 2 << 32, which is why the name must be compared as well.
  if (kind == ConverterKind::kName) {
    for (int32_t i = 0; i < kMaxCachedConverters; ++i) {
      const ConverterSlot& slot = cache.converters[i];
      if (slot.converter == nullptr || slot.lent || slot.key != key) continue;
      if (cache.converterNames[i] != (name ? name : "")) continue;
      cache.converters[i].lent = true;
      return ConverterLoan(cache, i);
    }
  }
  ConverterLoan loan;
  loan.cache_ = &cache;
  loan.key_ = key;
  if (kind == ConverterKind::kName && name != nullptr) loan.name_ = name;
  loan.converter_ = openConverter(kind, id, name, status);
  if (loan.converter_ == nullptr) return loan;
  *status = 0;  // warnings are not failures
  // The smallest character size serves as the terminator width: 1 for UTF-8, 2 for UTF-16, 4 for
  // UTF-32.
  int8_t width = ucnv_getMinCharSize(loan.converter_);
  loan.terminatorWidth_ = width < 1 ? 1 : width;
  return loan;
}

void CollatorLoan::keepOpened() {
  ThreadCache& cache = *cache_;
  int32_t i = slotToFill(cache.collators, kMaxCachedCollators, &CollatorSlot::collator);
  if (i < 0) {
    ucol_close(collator_);
    return;
  }
  CollatorSlot& slot = cache.collators[i];
  ucol_close(slot.collator);
  // Assigning the slot frees the evicted collator's table through its unique_ptr, whereas the
  // collator is a raw handle and needs the explicit close above.
  slot = {std::move(locale_), collator_, false, ++cache.clock, std::move(ownedAscii_)};
}

CollatorLoan::CollatorLoan(CollatorLoan&& other) noexcept
    : collator_(std::exchange(other.collator_, nullptr)),
      ascii_(std::exchange(other.ascii_, nullptr)),
      cache_(other.cache_),
      slot_(other.slot_),
      locale_(std::move(other.locale_)),
      ownedAscii_(std::move(other.ownedAscii_)) {}

CollatorLoan& CollatorLoan::operator=(CollatorLoan&& other) noexcept {
  if (this != &other) {
    if (collator_ != nullptr) giveBack();
    collator_ = std::exchange(other.collator_, nullptr);
    ascii_ = std::exchange(other.ascii_, nullptr);
    cache_ = other.cache_;
    slot_ = other.slot_;
    locale_ = std::move(other.locale_);
    // Moving the owner does not move the table, so the pointer copied into ascii_ stays valid.
    ownedAscii_ = std::move(other.ownedAscii_);
  }
  return *this;
}

CollatorLoan openTertiaryCollator(ThreadCache& cache, const char* icuLocale, int32_t* status) {
  *status = 0;
  CollatorLoan loan;
  loan.cache_ = &cache;
  UErrorCode err = U_ZERO_ERROR;
  UCollator* collator = ucol_open(icuLocale, &err);
  if (U_FAILURE(err)) {
    ucol_close(collator);
    *status = err;
    return loan;
  }
  // The strength is set before the table is derived, so that both describe the same order.
  ucol_setStrength(collator, UCOL_TERTIARY);
  loan.collator_ = collator;
  loan.locale_ = icuLocale;
  loan.ownedAscii_ = asciiWeightsOf(collator);
  loan.ascii_ = loan.ownedAscii_.get();
  return loan;
}

}  // namespace qlctext
