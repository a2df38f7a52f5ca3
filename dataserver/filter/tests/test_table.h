// The table the tests filter: one row layout with a column of every type,
// rows generated from small value sets, and an RAII compiled filter.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plan_builder.h"
#include "qlbsieve/flt1.h"

namespace fltest {

// Column offsets of the test row (80 bytes).
enum Col : uint32_t {
  kS16 = 0,
  kU16 = 2,
  kS32 = 4,
  kU32 = 8,
  kDbl = 12,
  kFix = 20,
  kVar = 28,
  kS16b = 40,
  kS32b = 44,
  kU32b = 48,
  kDblb = 52,
  kFixb = 60,
  kVarb = 68,
};
constexpr uint32_t kRecord = 80;
constexpr int16_t kFixLen = 8;
constexpr int16_t kVarLen = 12;  // with the two-byte prefix

struct TableRow {
  int16_t s16 = 0;
  uint16_t u16 = 0;
  int32_t s32 = 0;
  uint32_t u32 = 0;
  double dbl = 0;
  std::string fix = "        ";
  std::string var;
  int16_t s16b = 0;
  int32_t s32b = 0;
  uint32_t u32b = 0;
  double dblb = 0;
  std::string fixb = "        ";
  std::string varb;

  Row encode() const {
    Row r(kRecord);
    Writer w = r.w();
    w.u16(kS16, uint16_t(s16));
    w.u16(kU16, u16);
    w.u32(kS32, uint32_t(s32));
    w.u32(kU32, u32);
    w.f64(kDbl, dbl);
    w.text(kFix, fix, kFixLen);
    w.u16(kVar, uint16_t(var.size()));
    w.text(kVar + 2, var, var.size());
    w.u16(kS16b, uint16_t(s16b));
    w.u32(kS32b, uint32_t(s32b));
    w.u32(kU32b, u32b);
    w.f64(kDblb, dblb);
    w.text(kFixb, fixb, kFixLen);
    w.u16(kVarb, uint16_t(varb.size()));
    w.text(kVarb + 2, varb, varb.size());
    return r;
  }
};

std::vector<TableRow> generateRows(size_t count, uint32_t seed);

// A compiled filter that is destroyed with the object.
class Compiled {
 public:
  Compiled(const Bytes& plan, const Bytes& pool) {
    status_ = FLT1_CreateFilter(0, plan.data(), int16_t(plan.size()), pool.data(),
                                int16_t(pool.size()), &h_);
  }
  ~Compiled() {
    if (status_ == 0) FLT1_DestroyFilter(h_);
  }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;

  int32_t status() const { return status_; }
  FLT1_HANDLE handle() const { return h_; }
  int32_t test(const Row& r) const { return FLT1_FilterRecord(h_, 0, r.data()); }
  int32_t test(const TableRow& r) const { return test(r.encode()); }

 private:
  FLT1_HANDLE h_{};
  int32_t status_;
};

// Blank-padded three-way compare, as a person would state it.
inline int padCompare(std::string a, std::string b) {
  const size_t n = std::max(a.size(), b.size());
  a.resize(n, ' ');
  b.resize(n, ' ');
  const int c = std::memcmp(a.data(), b.data(), n);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace fltest
