// Converters and collators on loan from a small per-thread cache.
//
// Opening an ICU converter or collator for every call costs more than the
// conversion itself for short strings, so each thread keeps the few it used
// last. A loan takes the object out of the cache (two loans of the same key
// get two objects) and puts it back, reset, when it ends. A cached object is
// indistinguishable from a freshly opened one: converters are reset before
// reuse and collators are never changed after they are set up.
//
// The cache is keyed by a small integer (the kind and number a converter was
// asked for); only converters asked for by name compare names. A call that
// borrows more than one object reaches its thread's cache once (threadCache)
// and passes it on; a loan goes back without looking the cache up again.
#pragma once

#include <cstdint>
#include <string>

struct UConverter;
struct UCollator;

namespace qlctext {

// How a converter was asked for; part of the cache key.
enum class ConverterKind : uint8_t {
  kCodepageId,  // through the code page table, else by CCSID
  kCcsid,       // by CCSID directly
  kName         // by converter name
};

class ThreadCache;
// The calling thread's cache.
ThreadCache& threadCache();

class ConverterLoan {
 public:
  ConverterLoan() = default;
  ~ConverterLoan();
  ConverterLoan(ConverterLoan&& other) noexcept;
  ConverterLoan& operator=(ConverterLoan&& other) noexcept;
  ConverterLoan(const ConverterLoan&) = delete;
  ConverterLoan& operator=(const ConverterLoan&) = delete;

  UConverter* get() const { return converter_; }
  explicit operator bool() const { return converter_ != nullptr; }
  // Bytes of a terminator in this converter's code page (1, 2 or 4).
  int32_t terminatorWidth() const { return terminatorWidth_; }

 private:
  friend ConverterLoan borrowConverter(ThreadCache&, ConverterKind, uint32_t, const char*,
                                       int32_t*);
  void giveBack();
  UConverter* converter_ = nullptr;
  int32_t terminatorWidth_ = 1;  // kept with the converter in its slot
  ThreadCache* cache_ = nullptr;
  int32_t slot_ = -1;  // the cache slot it came from, or -1 when opened for this loan
  uint64_t key_ = 0;
  std::string name_;  // for kName only
};

// A converter for the key, or an empty loan with the ICU status.
ConverterLoan borrowConverter(ThreadCache& cache, ConverterKind kind, uint32_t id, const char* name,
                              int32_t* status);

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
  ~CollatorLoan();
  CollatorLoan(CollatorLoan&& other) noexcept;
  CollatorLoan& operator=(CollatorLoan&& other) noexcept;
  CollatorLoan(const CollatorLoan&) = delete;
  CollatorLoan& operator=(const CollatorLoan&) = delete;

  UCollator* get() const { return collator_; }
  explicit operator bool() const { return collator_ != nullptr; }

 private:
  friend CollatorLoan borrowTertiaryCollator(ThreadCache&, const char*, int32_t*);
  void giveBack();
  UCollator* collator_ = nullptr;
  ThreadCache* cache_ = nullptr;
  int32_t slot_ = -1;
  std::string locale_;  // when opened for this loan
};

// A collator for the ICU locale name at tertiary strength, or an empty loan
// with the ICU status.
CollatorLoan borrowTertiaryCollator(ThreadCache& cache, const char* icuLocale, int32_t* status);
inline CollatorLoan borrowTertiaryCollator(const char* icuLocale, int32_t* status) {
  return borrowTertiaryCollator(threadCache(), icuLocale, status);
}

}  // namespace qlctext
