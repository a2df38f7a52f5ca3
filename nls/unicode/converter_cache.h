// Converters and collators on loan from a small per-thread cache.
//
// Opening an ICU converter or collator for every call costs more than the
// conversion itself for short strings, so each thread keeps the few it used
// last. A loan takes the object out of the cache (two loans of the same key
// get two objects) and puts it back when it ends. A cached object is
// indistinguishable from a freshly opened one: converters are reset before
// they go back (unless the borrower says its conversions left them reset) and
// collators are never changed after they are set up.
//
// The cache is keyed by a small integer (the kind and number a converter was
// asked for); only converters asked for by name compare names. Finding a
// cached converter and giving it back are inline and touch nothing but the
// thread's cache, which a call reaches once (threadCache) and passes on.
#pragma once

#include <unicode/ucnv.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ascii_collation.h"

struct UCollator;

namespace qlctext {

// How a converter was asked for; part of the cache key.
enum class ConverterKind : uint8_t {
  kCodepageId,  // through the code page table, else by CCSID
  kCcsid,       // by CCSID directly
  kName         // by converter name
};

// Enough for a thread that moves text between a handful of code pages.
inline constexpr int32_t kMaxCachedConverters = 8;
inline constexpr int32_t kMaxCachedCollators = 4;

inline uint64_t converterKey(ConverterKind kind, uint32_t id) {
  return (uint64_t(kind) << 32) | id;
}

struct ConverterSlot {
  uint64_t key = 0;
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
  std::unique_ptr<const AsciiWeights> ascii;  // the collator's ASCII table, if it has one
};

class ThreadCache {
 public:
  ThreadCache() = default;
  ThreadCache(const ThreadCache&) = delete;
  ThreadCache& operator=(const ThreadCache&) = delete;
  ~ThreadCache();

  ConverterSlot converters[kMaxCachedConverters];
  std::string converterNames[kMaxCachedConverters];  // for kName only
  CollatorSlot collators[kMaxCachedCollators];
  uint64_t clock = 0;
};

// The calling thread's cache, made at its first use and closed when the thread ends.
// The pointer sits in the static thread-local block and needs no initialisation, so
// that reaching it is one load rather than a call.
extern thread_local constinit ThreadCache* threadCachePointer [[gnu::tls_model("initial-exec")]];
ThreadCache& makeThreadCache();
inline ThreadCache& threadCache() {
  ThreadCache* cache = threadCachePointer;
  return cache != nullptr ? *cache : makeThreadCache();
}

class ConverterLoan {
 public:
  ConverterLoan() = default;
  ~ConverterLoan() {
    if (converter_ != nullptr) giveBack();
  }
  ConverterLoan(ConverterLoan&& other) noexcept;
  ConverterLoan& operator=(ConverterLoan&& other) noexcept;
  ConverterLoan(const ConverterLoan&) = delete;
  ConverterLoan& operator=(const ConverterLoan&) = delete;

  UConverter* get() const { return converter_; }
  explicit operator bool() const { return converter_ != nullptr; }
  // Bytes of a terminator in this converter's code page (1, 2 or 4).
  int32_t terminatorWidth() const { return terminatorWidth_; }
  // The borrower's conversions all ended without error and flushed (ucnv_convertEx,
  // ucnv_toUChars, ucnv_fromUChars), which leaves the converter reset: it goes back as
  // it is, without a second reset.
  void settled() { settled_ = true; }

 private:
  friend ConverterLoan borrowConverter(ThreadCache&, ConverterKind, uint32_t, const char*,
                                       int32_t*);
  friend ConverterLoan borrowNamedOrOpen(ThreadCache&, ConverterKind, uint32_t, const char*,
                                         int32_t*);
  ConverterLoan(ThreadCache& cache, int32_t slot)
      : converter_(cache.converters[slot].converter),
        terminatorWidth_(cache.converters[slot].terminatorWidth),
        cache_(&cache),
        slot_(slot) {}
  void giveBack() {
    if (!settled_) ucnv_reset(converter_);
    if (slot_ >= 0) {
      ConverterSlot& slot = cache_->converters[slot_];
      slot.lent = false;
      slot.lastUse = ++cache_->clock;
    } else {
      keepOpened();
    }
    converter_ = nullptr;
  }
  void keepOpened();  // into a slot, or closed when every slot is lent

  UConverter* converter_ = nullptr;
  int32_t terminatorWidth_ = 1;  // kept with the converter in its slot
  ThreadCache* cache_ = nullptr;
  int32_t slot_ = -1;  // the cache slot it came from, or -1 when opened for this loan
  bool settled_ = false;
  uint64_t key_ = 0;  // when opened for this loan
  std::string name_;  // for kName only
};

// A converter asked for by name, from the cache or opened; or one opened for a key
// the cache does not hold.
ConverterLoan borrowNamedOrOpen(ThreadCache& cache, ConverterKind kind, uint32_t id,
                                const char* name, int32_t* status);

// A converter for the key, or an empty loan with the ICU status.
inline ConverterLoan borrowConverter(ThreadCache& cache, ConverterKind kind, uint32_t id,
                                     const char* name, int32_t* status) {
  *status = 0;
  if (kind != ConverterKind::kName) {
    const uint64_t key = converterKey(kind, id);
    for (int32_t i = 0; i < kMaxCachedConverters; ++i) {
      const ConverterSlot& slot = cache.converters[i];
      if (slot.key != key || slot.converter == nullptr || slot.lent) continue;
      cache.converters[i].lent = true;
      return ConverterLoan(cache, i);
    }
  }
  return borrowNamedOrOpen(cache, kind, id, name, status);
}

inline ConverterLoan borrowCodepage(ThreadCache& cache, uint32_t codepage, int32_t* status) {
  return borrowConverter(cache, ConverterKind::kCodepageId, codepage, nullptr, status);
}
inline ConverterLoan borrowCodepage(uint32_t codepage, int32_t* status) {
  return borrowCodepage(threadCache(), codepage, status);
}
inline ConverterLoan borrowCcsid(uint32_t ccsid, int32_t* status) {
  return borrowConverter(threadCache(), ConverterKind::kCcsid, ccsid, nullptr, status);
}
inline ConverterLoan borrowNamed(const char* name, int32_t* status) {
  return borrowConverter(threadCache(), ConverterKind::kName, 0, name, status);
}

class CollatorLoan {
 public:
  CollatorLoan() = default;
  ~CollatorLoan() {
    if (collator_ != nullptr) giveBack();
  }
  CollatorLoan(CollatorLoan&& other) noexcept;
  CollatorLoan& operator=(CollatorLoan&& other) noexcept;
  CollatorLoan(const CollatorLoan&) = delete;
  CollatorLoan& operator=(const CollatorLoan&) = delete;

  UCollator* get() const { return collator_; }
  explicit operator bool() const { return collator_ != nullptr; }
  // The collator's order of ASCII text as a table, or null when it has none.
  const AsciiWeights* asciiWeights() const { return ascii_; }

 private:
  friend CollatorLoan borrowTertiaryCollator(ThreadCache&, const char*, int32_t*);
  friend CollatorLoan openTertiaryCollator(ThreadCache&, const char*, int32_t*);
  CollatorLoan(ThreadCache& cache, int32_t slot)
      : collator_(cache.collators[slot].collator),
        ascii_(cache.collators[slot].ascii.get()),
        cache_(&cache),
        slot_(slot) {}
  void giveBack() {
    if (slot_ >= 0) {
      CollatorSlot& slot = cache_->collators[slot_];
      slot.lent = false;
      slot.lastUse = ++cache_->clock;
    } else {
      keepOpened();
    }
    collator_ = nullptr;
    ascii_ = nullptr;
  }
  void keepOpened();  // into a slot, or closed when every slot is lent

  UCollator* collator_ = nullptr;
  const AsciiWeights* ascii_ = nullptr;
  ThreadCache* cache_ = nullptr;
  int32_t slot_ = -1;
  std::string locale_;                              // when opened for this loan
  std::unique_ptr<const AsciiWeights> ownedAscii_;  // when opened for this loan
};

// Opens a collator for a loan that is not in the cache.
CollatorLoan openTertiaryCollator(ThreadCache& cache, const char* icuLocale, int32_t* status);

// A collator for the ICU locale name at tertiary strength, or an empty loan
// with the ICU status.
inline CollatorLoan borrowTertiaryCollator(ThreadCache& cache, const char* icuLocale,
                                           int32_t* status) {
  *status = 0;
  for (int32_t i = 0; i < kMaxCachedCollators; ++i) {
    CollatorSlot& slot = cache.collators[i];
    if (slot.collator == nullptr || slot.lent || slot.locale != icuLocale) continue;
    slot.lent = true;
    return CollatorLoan(cache, i);
  }
  return openTertiaryCollator(cache, icuLocale, status);
}
inline CollatorLoan borrowTertiaryCollator(const char* icuLocale, int32_t* status) {
  return borrowTertiaryCollator(threadCache(), icuLocale, status);
}

}  // namespace qlctext
