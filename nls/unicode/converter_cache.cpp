#include "converter_cache.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>

#include <utility>

#include "nls2_internal.h"

namespace qlctext {
namespace {

// Enough for a thread that moves text between a handful of code pages.
constexpr int32_t kMaxCachedConverters = 8;
constexpr int32_t kMaxCachedCollators = 4;

struct ConverterSlot {
  uint64_t key = 0;
  std::string name;                 // for kName only
  UConverter* converter = nullptr;  // null: the slot is free
  int32_t terminatorWidth = 1;
  bool lent = false;
  uint64_t lastUse = 0;
};

struct CollatorSlot {
  std::string locale;
  UCollator* collator = nullptr;  // null: the slot is free
  bool lent = false;
  uint64_t lastUse = 0;
};

uint64_t converterKey(ConverterKind kind, uint32_t id) { return (uint64_t(kind) << 32) | id; }

// The slot an object given back goes to: a free one, else the least recently used
// of those not lent (its object closed by the caller); -1 when every slot is lent.
template <typename Slot, typename Held>
int32_t slotToFill(Slot* slots, int32_t count, Held Slot::*held) {
  int32_t chosen = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (slots[i].*held == nullptr) return i;
    if (!slots[i].lent && (chosen < 0 || slots[i].lastUse < slots[chosen].lastUse)) chosen = i;
  }
  return chosen;
}

}  // namespace

class ThreadCache {
 public:
  ThreadCache() = default;
  ThreadCache(const ThreadCache&) = delete;
  ThreadCache& operator=(const ThreadCache&) = delete;
  ~ThreadCache() {
    for (auto& c : converters) ucnv_close(c.converter);
    for (auto& c : collators) ucol_close(c.collator);
  }

  ConverterSlot converters[kMaxCachedConverters];
  CollatorSlot collators[kMaxCachedCollators];
  uint64_t clock = 0;
};

ThreadCache& threadCache() {
  thread_local ThreadCache cache;
  return cache;
}

namespace {

UConverter* openConverter(ConverterKind kind, uint32_t id, const char* name,
                          int32_t* status) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* converter = nullptr;
  switch (kind) {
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

ConverterLoan::~ConverterLoan() { giveBack(); }

void ConverterLoan::giveBack() {
  if (converter_ == nullptr) return;
  ucnv_reset(converter_);
  ThreadCache& cache = *cache_;
  if (slot_ >= 0) {
    ConverterSlot& slot = cache.converters[slot_];
    slot.lent = false;
    slot.lastUse = ++cache.clock;
  } else {
    int32_t i = slotToFill(cache.converters, kMaxCachedConverters, &ConverterSlot::converter);
    if (i < 0) {
      ucnv_close(converter_);
    } else {
      ConverterSlot& slot = cache.converters[i];
      ucnv_close(slot.converter);
      slot = {key_, std::move(name_), converter_, terminatorWidth_, false, ++cache.clock};
    }
  }
  converter_ = nullptr;
}

ConverterLoan::ConverterLoan(ConverterLoan&& other) noexcept
    : converter_(std::exchange(other.converter_, nullptr)),
      terminatorWidth_(other.terminatorWidth_),
      cache_(other.cache_),
      slot_(other.slot_),
      key_(other.key_),
      name_(std::move(other.name_)) {}

ConverterLoan& ConverterLoan::operator=(ConverterLoan&& other) noexcept {
  if (this != &other) {
    giveBack();
    converter_ = std::exchange(other.converter_, nullptr);
    terminatorWidth_ = other.terminatorWidth_;
    cache_ = other.cache_;
    slot_ = other.slot_;
    key_ = other.key_;
    name_ = std::move(other.name_);
  }
  return *this;
}

ConverterLoan borrowConverter(ThreadCache& cache, ConverterKind kind, uint32_t id, const char* name,
                              int32_t* status) {
  *status = 0;
  ConverterLoan loan;
  loan.cache_ = &cache;
  loan.key_ = converterKey(kind, id);
  const bool named = kind == ConverterKind::kName;
  for (int32_t i = 0; i < kMaxCachedConverters; ++i) {
    ConverterSlot& slot = cache.converters[i];
    if (slot.converter == nullptr || slot.lent || slot.key != loan.key_) continue;
    if (named && slot.name != (name ? name : "")) continue;
    slot.lent = true;
    loan.converter_ = slot.converter;
    loan.terminatorWidth_ = slot.terminatorWidth;
    loan.slot_ = i;
    return loan;
  }
  if (named && name != nullptr) loan.name_ = name;
  loan.converter_ = openConverter(kind, id, name, status);
  if (loan.converter_ == nullptr) return loan;
  *status = 0;  // warnings are not failures
  int8_t width = ucnv_getMinCharSize(loan.converter_);
  loan.terminatorWidth_ = width < 1 ? 1 : width;
  return loan;
}

CollatorLoan::~CollatorLoan() { giveBack(); }

void CollatorLoan::giveBack() {
  if (collator_ == nullptr) return;
  ThreadCache& cache = *cache_;
  if (slot_ >= 0) {
    CollatorSlot& slot = cache.collators[slot_];
    slot.lent = false;
    slot.lastUse = ++cache.clock;
  } else {
    int32_t i = slotToFill(cache.collators, kMaxCachedCollators, &CollatorSlot::collator);
    if (i < 0) {
      ucol_close(collator_);
    } else {
      CollatorSlot& slot = cache.collators[i];
      ucol_close(slot.collator);
      slot = {std::move(locale_), collator_, false, ++cache.clock};
    }
  }
  collator_ = nullptr;
}

CollatorLoan::CollatorLoan(CollatorLoan&& other) noexcept
    : collator_(std::exchange(other.collator_, nullptr)),
      cache_(other.cache_),
      slot_(other.slot_),
      locale_(std::move(other.locale_)) {}

CollatorLoan& CollatorLoan::operator=(CollatorLoan&& other) noexcept {
  if (this != &other) {
    giveBack();
    collator_ = std::exchange(other.collator_, nullptr);
    cache_ = other.cache_;
    slot_ = other.slot_;
    locale_ = std::move(other.locale_);
  }
  return *this;
}

CollatorLoan borrowTertiaryCollator(ThreadCache& cache, const char* icuLocale, int32_t* status) {
  *status = 0;
  CollatorLoan loan;
  loan.cache_ = &cache;
  for (int32_t i = 0; i < kMaxCachedCollators; ++i) {
    CollatorSlot& slot = cache.collators[i];
    if (slot.collator == nullptr || slot.lent || slot.locale != icuLocale) continue;
    slot.lent = true;
    loan.collator_ = slot.collator;
    loan.slot_ = i;
    return loan;
  }
  UErrorCode err = U_ZERO_ERROR;
  UCollator* collator = ucol_open(icuLocale, &err);
  if (U_FAILURE(err)) {
    ucol_close(collator);
    *status = err;
    return loan;
  }
  ucol_setStrength(collator, UCOL_TERTIARY);
  loan.collator_ = collator;
  loan.locale_ = icuLocale;
  return loan;
}

}  // namespace qlctext
