// The performance registry of this machine: the perflib key's last indexes and names, and
// the performance data blocks, answered as registry value reads.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "pdh/pdh.h"
#include "pdh/perf_data.h"
#include "qreg/performance_module.h"
#include "src/catalogue.h"

namespace {

constexpr int32_t kSuccess = 0;
constexpr int32_t kFileNotFound = 2;
constexpr int32_t kInvalidParameter = 87;
constexpr uint32_t kBinary = 3;
constexpr uint32_t kDword = 4;
constexpr uint32_t kMultiString = 7;

// Subkey and value names are compared without regard to case.
bool Same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Copies a value out as the registry does: without data only the type and length; a short
// buffer gets nothing and the length needed.
int32_t Answer(uint32_t valueType, const void* bytes, size_t size, uint32_t* type, void* data,
               uint32_t* length) {
  // Checked before anything is written, so a refused call leaves the caller's type untouched.
  if (!length && data) return kInvalidParameter;
  if (type) *type = valueType;
  if (!length) return kSuccess;
  // The caller's room must be read before the needed size overwrites it.
  uint32_t have = *length;
  *length = static_cast<uint32_t>(size);
  if (!data) return kSuccess;
  if (have < size) return static_cast<int32_t>(qpdh::kErrorMoreData);
  std::memcpy(data, bytes, size);
  return kSuccess;
}

int32_t AnswerNames(uint32_t* type, void* data, uint32_t* length) {
  std::u16string names = qpdh::Counter009();
  // The length is in bytes, two for each character, and covers just what the text itself holds,
  // terminators included.
  return Answer(kMultiString, names.data(), names.size() * sizeof(char16_t), type, data, length);
}

int32_t AnswerBlock(const char* item, uint32_t* type, void* data, uint32_t* length) {
  // Stricter than Answer: a block read needs the length even when no data is asked for.
  if (!length) return kInvalidParameter;
  if (type) *type = kBinary;
  // Without a buffer the caller's length means nothing and is taken as 0.
  uint32_t size = data ? *length : 0;
  uint32_t status =
      qpdh::RegQueryPerformanceData(item, data ? static_cast<uint8_t*>(data) : nullptr, &size);
  *length = size;
  // A pure size query succeeds here, as it does in Answer, while a buffer that is too short still
  // reports kErrorMoreData.
  if (!data && status == qpdh::kErrorMoreData) return kSuccess;
  return static_cast<int32_t>(status);
}

int32_t QueryPerflib(const char* subkey, const char* name, uint32_t* type, void* data,
                     uint32_t* length) {
  if (!subkey || !name) return kInvalidParameter;
  // The empty subkey is the perflib key itself, which holds the two last indexes.
  if (*subkey == '\0') {
    uint32_t value = 0;
    if (Same(name, "Last Counter"))
      value = qpdh::LastCounterIndex();
    else if (Same(name, "Last Help"))
      value = qpdh::LastCounterIndex() + 1;
    else
      return kFileNotFound;
    return Answer(kDword, &value, sizeof(value), type, data, length);
  }
  if (!Same(subkey, "009")) return kFileNotFound;
  if (Same(name, "Counter")) return AnswerNames(type, data, length);
  // Any other name is taken as an item list, such as "Global" or "2 4".
  return AnswerBlock(name, type, data, length);
}

int32_t QueryPerformanceData(const char* name, uint32_t* type, void* data, uint32_t* length) {
  if (!name) return kInvalidParameter;
  // Both spellings give the name table; everything else is an item list.
  if (Same(name, "Counter 009") || Same(name, "Counter")) return AnswerNames(type, data, length);
  return AnswerBlock(name, type, data, length);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const QPDH_PerformanceRegistry*
QPDH_PerformanceRegistryCalls() {
  // Static, so the returned pointer stays good until the program ends.
  static const QPDH_PerformanceRegistry calls = {QueryPerflib, QueryPerformanceData};
  return &calls;
}
