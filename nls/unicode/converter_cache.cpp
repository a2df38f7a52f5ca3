#include "converter_cache.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "nls2_internal.h"

namespace qlctext {
namespace {

// Enough for a thread that moves text between a handful of code pages.
constexpr size_t kMaxCachedConverters = 8;
constexpr size_t kMaxCachedCollators = 4;

struct CachedConverter {
  ConverterKind kind;
  uint32_t id;
  std::string name;
  UConverter* converter;
};

struct CachedCollator {
  std::string locale;
  UCollator* collator;
};

// Most recently returned entries at the back.
struct ThreadCache {
  std::vector<CachedConverter> converters;
  std::vector<CachedCollator> collators;
  ~ThreadCache() {
    for (auto& c : converters) ucnv_close(c.converter);
    for (auto& c : collators) ucol_close(c.collator);
  }
};

ThreadCache& threadCache() {
  thread_local ThreadCache cache;
  return cache;
}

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

ConverterLoan::~ConverterLoan() {
  if (converter_ == nullptr) return;
  ucnv_reset(converter_);
  auto& list = threadCache().converters;
  if (list.size() >= kMaxCachedConverters) {
    ucnv_close(list.front().converter);
    list.erase(list.begin());
  }
  list.push_back({kind_, id_, std::move(name_), converter_});
}

ConverterLoan::ConverterLoan(ConverterLoan&& other) noexcept
    : converter_(std::exchange(other.converter_, nullptr)),
      kind_(other.kind_),
      id_(other.id_),
      name_(std::move(other.name_)) {}

ConverterLoan& ConverterLoan::operator=(ConverterLoan&& other) noexcept {
  if (this != &other) {
    ConverterLoan old(std::move(*this));
    converter_ = std::exchange(other.converter_, nullptr);
    kind_ = other.kind_;
    id_ = other.id_;
    name_ = std::move(other.name_);
  }
  return *this;
}

int32_t ConverterLoan::terminatorWidth() const {
  int8_t width = ucnv_getMinCharSize(converter_);
  return width < 1 ? 1 : width;
}

ConverterLoan borrowConverter(ConverterKind kind, uint32_t id, const char* name,
                              int32_t* status) {
  *status = 0;
  ConverterLoan loan;
  loan.kind_ = kind;
  loan.id_ = id;
  if (name != nullptr) loan.name_ = name;

  auto& list = threadCache().converters;
  auto hit = std::find_if(list.rbegin(), list.rend(), [&](const CachedConverter& c) {
    return c.kind == kind && c.id == id && c.name == loan.name_;
  });
  if (hit != list.rend()) {
    loan.converter_ = hit->converter;
    list.erase(std::next(hit).base());
    return loan;
  }
  loan.converter_ = openConverter(kind, id, name, status);
  if (loan.converter_ != nullptr) *status = 0;  // warnings are not failures
  return loan;
}

CollatorLoan::~CollatorLoan() {
  if (collator_ == nullptr) return;
  auto& list = threadCache().collators;
  if (list.size() >= kMaxCachedCollators) {
    ucol_close(list.front().collator);
    list.erase(list.begin());
  }
  list.push_back({std::move(locale_), collator_});
}

CollatorLoan::CollatorLoan(CollatorLoan&& other) noexcept
    : collator_(std::exchange(other.collator_, nullptr)), locale_(std::move(other.locale_)) {}

CollatorLoan& CollatorLoan::operator=(CollatorLoan&& other) noexcept {
  if (this != &other) {
    CollatorLoan old(std::move(*this));
    collator_ = std::exchange(other.collator_, nullptr);
    locale_ = std::move(other.locale_);
  }
  return *this;
}

CollatorLoan borrowTertiaryCollator(const char* icuLocale, int32_t* status) {
  *status = 0;
  CollatorLoan loan;
  loan.locale_ = icuLocale;
  auto& list = threadCache().collators;
  auto hit = std::find_if(list.rbegin(), list.rend(),
                          [&](const CachedCollator& c) { return c.locale == loan.locale_; });
  if (hit != list.rend()) {
    loan.collator_ = hit->collator;
    list.erase(std::next(hit).base());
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
  return loan;
}

}  // namespace qlctext
