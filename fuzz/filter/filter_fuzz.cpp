// Fuzz entry of the filter engine: mutated plan and pool bytes go through
// translation, compilation, evaluation, sampling, inspection and release.
//
// Input: one flag byte, the plan length (two bytes, little-endian), the plan,
// then the pool. Flag bit 0 asks for translation; bit 1 names a big-endian
// sender, bit 2 an EBCDIC one; bit 3 turns every trace level on, so that the
// traced routines and their trace lines run too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qfn/ras1.h"
#include "qfuzz/silent_trace.h"
#include "qlbsieve/flt1.h"

namespace {

constexpr size_t kMaxRow = 1 << 16;

// Rows are the plan's record length long, as the agent framework makes them.
void exercise(FLT1_HANDLE h, uint32_t recordLength, const uint8_t* data, size_t size) {
  FLT1_FILTERINFO* info = nullptr;
  for (int i = 0; i < 64 && FLT1_GetFilter(h, &info) == 0; ++i) {
  }
  if (recordLength > kMaxRow) return;
  std::vector<uint8_t> row(recordLength ? recordLength : 1, 0);
  for (int sample = 0; sample < 3; ++sample) {
    FLT1_BeginSample(h, 0);
    for (int pattern = 0; pattern < 4; ++pattern) {
      if (pattern == 1) std::memset(row.data(), 0xFF, row.size());
      if (pattern == 2) std::memset(row.data(), ' ', row.size());
      if (pattern == 3) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = size ? data[i % size] : 0;
      }
      FLT1_FilterRecord(h, 0, row.data());
    }
    uint32_t stats = 0;
    FLT1_EndSample(h, &stats);
    for (int i = 0; i < 64; ++i) {
      int32_t len = int32_t(row.size());
      if (FLT1_RetrieveRecord(h, row.data(), &len) != 0) break;
    }
  }
  const int32_t value = 7;
  FLT1_ModifyPredicate(h, "COLUMN", 0, &value, sizeof value);
  FLT1_ModifyPredicate(h, "", 6, "needle", 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    setenv("QLB_TRACEFILTER", "ALL", 0);
    qfuzz::SilenceTrace();
    return true;
  }();
  (void)once;
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  RAS1_Configure((flags & 8) ? "(COMP:QLB ALL)" : "NONE");
  size_t planLength = size_t(data[1]) | (size_t(data[2]) << 8);
  data += 3;
  size -= 3;
  if (planLength > size) planLength = size;
  size_t poolLength = size - planLength;
  if (planLength > 0x7FFF || poolLength > 0x7FFF) return 0;
  // The engine reads the blocks up to the lengths their headers declare
  // during translation; the buffers are made large enough for any header.
  std::vector<uint8_t> plan(0x10000, 0), pool(0x10000, 0);
  std::memcpy(plan.data(), data, planLength);
  std::memcpy(pool.data(), data + planLength, poolLength);
  if (flags & 1) {
    const uint32_t sender = ((flags & 2) ? 0x00 : 0x01) | ((flags & 4) ? 0x10 : 0x00);
    FLT1_TranslateFilterPlanRPX(sender, plan.data());
    FLT1_TranslateLiteralPoolRPX(sender, pool.data());
  }
  FLT1_HANDLE h{};
  if (FLT1_CreateFilter(0, plan.data(), int16_t(planLength), pool.data(), int16_t(poolLength),
                        &h) == 0) {
    uint32_t recordLength;
    std::memcpy(&recordLength, plan.data() + 8, sizeof recordLength);
    exercise(h, recordLength, data, size);
    FLT1_DestroyFilter(h);
  }
  return 0;
}
