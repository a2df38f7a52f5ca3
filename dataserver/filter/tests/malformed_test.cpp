// Plans and pools that do not fit are refused before anything is evaluated.
#include <gtest/gtest.h>

#include <functional>

#include "plan_builder.h"
#include "test_table.h"

namespace fltest {
namespace {

// A valid starting point: s32 column GT literal.
struct Blocks {
  PlanBuilder plan;
  PoolBuilder pool;
  // The first case compiles these blocks unchanged and expects 0, which shows that the other cases
  // are refused because of their one change.
  Blocks() {
    PlanElement e;
    e.op = 7;
    e.col = kS32;
    e.colLen = 4;
    e.type = 496;
    e.slot = 10;
    e.valueLen = 4;
    e.lit2 = 1;
    plan.record(kRecord).add(e);
    pool.i32(1, 5);
  }
  PlanElement& el() { return plan.elements().front(); }
};

struct Mutation {
  const char* name;
  // Runs on the builders, so bytes() still works out matching lengths and counts. A wrong length
  // or count in a header therefore has to be made by patch, on the finished bytes.
  std::function<void(Blocks&)> change;
  std::function<void(Bytes& plan, Bytes& pool)> patch;  // applied to the bytes
  int32_t status;
};

void none(Bytes&, Bytes&) {}
void noChange(Blocks&) {}

class Malformed : public ::testing::TestWithParam<Mutation> {};

TEST_P(Malformed, IsRefusedWithItsStatus) {
  const Mutation& m = GetParam();
  Blocks b;
  m.change(b);
  Bytes plan = b.plan.bytes();
  Bytes pool = b.pool.bytes();
  m.patch(plan, pool);
  Compiled f(plan, pool);
  EXPECT_EQ(f.status(), m.status);
}

// Writes little-endian, the order bytes() uses by default.
void setU16(Bytes& b, size_t at, uint16_t v) { Writer{b, false}.u16(at, v); }

// Status 6 goes to blocks whose sizes, offsets or jumps do not fit, and status 1 to a slot,
// operator or function that cannot be used. For example, a four-byte column at kRecord - 2 ends
// two bytes past the row, a count of 0xFFFF reads as -1, and 40 data bytes cannot lie in an entry
// of 20. Patches to the pool at 16 + n hit the first entry, right after the 16-byte header.
INSTANTIATE_TEST_SUITE_P(
    Cases, Malformed,
    ::testing::Values(
        Mutation{"valid", noChange, none, 0},
        Mutation{"plan version below range", [](Blocks& b) { b.plan.version(129); }, none, 6},
        Mutation{"pool version above range", [](Blocks& b) { b.pool.version(21845); }, none, 6},
        Mutation{"version 130 element length",
                 [](Blocks& b) { b.plan.version(130).elementLength(200); }, none, 6},
        Mutation{"plan length field differs", noChange,
                 [](Bytes& p, Bytes&) { setU16(p, 6, uint16_t(p.size() - 1)); }, 6},
        Mutation{"element count beyond the plan", noChange,
                 [](Bytes& p, Bytes&) { setU16(p, 14, 2); }, 6},
        Mutation{"negative element count", noChange,
                 [](Bytes& p, Bytes&) { setU16(p, 14, 0xFFFF); }, 6},
        Mutation{"element length below 192", [](Blocks& b) { b.plan.elementLength(100); }, none, 6},
        Mutation{"column past the row", [](Blocks& b) { b.el().col = kRecord - 2; }, none, 6},
        Mutation{"huge column offset", [](Blocks& b) { b.el().col = 0xFFFFFFF0u; }, none, 6},
        Mutation{"literal shorter than its type",
                 [](Blocks& b) { b.pool.entries()[0].fields[0].kind = Field::I16; }, none, 6},
        Mutation{"zero jump", [](Blocks& b) { b.el().jumpTrue = 0; }, none, 6},
        Mutation{"backward jump", [](Blocks& b) { b.el().jumpFalse = -1; }, none, 6},
        Mutation{"slot past the table", [](Blocks& b) { b.el().slot = 35; }, none, 1},
        Mutation{"negative slot", [](Blocks& b) { b.el().slot = -1; }, none, 1},
        Mutation{"empty slot", [](Blocks& b) { b.el().op = 59; }, none,
                 1},  // LIKE on a 32-bit column
        Mutation{"unsupported operator", [](Blocks& b) { b.el().op = 12; }, none, 1},
        Mutation{"unsupported function",
                 [](Blocks& b) {
                   b.el().function = 2;
                   b.el().op = 3;
                 },
                 none, 1},
        Mutation{"parameter element off slot 0",
                 [](Blocks& b) {
                   b.el().function = 1;
                   b.el().slot = 3;
                 },
                 none, 1},
        Mutation{"result target outside the plan",
                 [](Blocks& b) {
                   // Slot 0 and type 452 suit function 6, so that only the target is wrong: the
                   // plan has one element, number 0, and the target names element 1.
                   b.el().function = 6;
                   b.el().slot = 0;
                   b.el().type = 452;
                   b.el().target = 1;
                 },
                 none, 6},
        Mutation{"zero entry length", noChange, [](Bytes&, Bytes& q) { setU16(q, 16 + 2, 0); }, 6},
        Mutation{"data longer than its entry", noChange,
                 [](Bytes&, Bytes& q) { setU16(q, 16 + 8, 40); }, 6},
        Mutation{"entry count beyond the pool", noChange, [](Bytes&, Bytes& q) { setU16(q, 8, 3); },
                 6},
        Mutation{"plan shorter than its header", noChange, [](Bytes& p, Bytes&) { p.resize(20); },
                 6}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so blanks and hyphens are
      // replaced. Case names must still differ afterwards. The cast is needed because isalnum is
      // undefined for negative values.
      std::string n = info.param.name;
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(Malformed, MissingArgumentsAreRefused) {
  Blocks b;
  const Bytes plan = b.plan.bytes(), pool = b.pool.bytes();
  FLT1_HANDLE h{};
  // Each call leaves out one thing, in turn the plan, the pool, the handle and the plan's length,
  // with the other arguments valid.
  EXPECT_EQ(FLT1_CreateFilter(0, nullptr, 10, pool.data(), int16_t(pool.size()), &h), 1);
  EXPECT_EQ(FLT1_CreateFilter(0, plan.data(), int16_t(plan.size()), nullptr, 10, &h), 1);
  EXPECT_EQ(FLT1_CreateFilter(0, plan.data(), int16_t(plan.size()), pool.data(),
                              int16_t(pool.size()), nullptr),
            1);
  EXPECT_EQ(FLT1_CreateFilter(0, plan.data(), 0, pool.data(), int16_t(pool.size()), &h), 1);
}

TEST(Malformed, TranslationStopsAtEntriesThatDoNotFit) {
  Blocks b;
  // Translation takes big-endian blocks, so the blocks are built that way and the patches are
  // written in the same order.
  Bytes pool = b.pool.bytes(true);
  Writer{pool, true}.u16(16 + 2, 4);  // entry length below its header
  EXPECT_EQ(FLT1_TranslateLiteralPoolRPX(0, pool.data()), 8);

  PoolBuilder old;
  old.version(140);
  old.change(1, 0, {{0, 4}});
  Bytes oldPool = old.bytes(true);
  EXPECT_EQ(FLT1_TranslateLiteralPoolRPX(0, oldPool.data()), 8);  // change records need 141

  // One element makes a plan of 32 + 192 = 224 bytes, so a length of 100 ends inside the element.
  Bytes plan = b.plan.bytes(true);
  Writer{plan, true}.u16(6, 100);  // plan length too short for its element
  EXPECT_EQ(FLT1_TranslateFilterPlanRPX(0, plan.data()), 6);
}

}  // namespace
}  // namespace fltest
