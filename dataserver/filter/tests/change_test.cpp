// Change and rate functions over several samples, with keys appearing and
// disappearing, and the change table underneath.
#include <gtest/gtest.h>

#include <climits>

#include "change_table.h"
#include "filter.h"
#include "plan_builder.h"
#include "sys_seam.h"
#include "test_table.h"

namespace fltest {
namespace {

// The sample clock: each sample one second later.
uint32_t g_seconds = 1000;
// g_seconds is never set back, so time keeps rising from one test to the next.
qlbsieve::sys::Clock testClock() { return {g_seconds, 0}; }

// Compiles a plan of two elements and runs rows through it: the first computes the change and
// hands it to the second, which compares it with the threshold. Rows belong between begin and end.
// The clock is replaced before the plan is compiled and restored on destruction, so two of these
// should not be alive at once.
class ChangeFilter {
 public:
  // CHG on a column keyed by the fixed column; the next element compares the
  // change with a threshold (Result GT literal).
  ChangeFilter(uint32_t function, uint32_t options, uint32_t column, int16_t type, int16_t slot,
               int32_t threshold = INT32_MIN) {
    qlbsieve::sys::setClock(testClock);
    const int16_t width = type == 500 || type == 2 ? 2 : 4;
    PlanElement chg;
    chg.op = 4;
    chg.function = function;
    chg.col = column;
    chg.colLen = width;
    chg.type = type;
    chg.slot = slot;
    chg.lit1 = 1;
    chg.lit2 = 2;
    // The change goes to element 1, the compare, which is where row reads it back.
    chg.target = 1;
    chg.jumpTrue = 1;
    // Jumps are relative, so 2 leads past the end of the plan: a row without a usable change
    // finishes with the first element's own status, such as 207.
    chg.jumpFalse = 2;
    PlanElement cmp;
    cmp.op = 7;
    cmp.type = type;
    // The compare's slot lies four above that of the change function, in the same data type.
    cmp.slot = int16_t(slot + 4);  // result against literal
    cmp.lit2 = 3;
    cmp.valueLen = width;
    plan_.record(kRecord).add(chg).add(cmp);
    pool_.raw(1, 32 + kFixLen, 0);
    pool_.change(2, options, {{int16_t(kFix), kFixLen}});
    // INT32_MIN stands for no threshold and does not fit a 16-bit literal, so it becomes INT16_MIN
    // there. Every change except the minimum itself is then greater.
    if (width == 2)
      pool_.i16(3, int16_t(threshold == INT32_MIN ? INT16_MIN : threshold), type);
    else
      pool_.i32(3, threshold, type);
    filter_ = std::make_unique<Compiled>(plan_.bytes(), pool_.bytes());
  }
  ~ChangeFilter() { qlbsieve::sys::setClock(nullptr); }

  int32_t status() const { return filter_->status(); }
  void begin() {
    // The clock moves before the sample begins, so that consecutive samples are a second apart.
    g_seconds += 1;
    ASSERT_EQ(FLT1_BeginSample(filter_->handle(), 0), 0);
  }
  void end() {
    uint32_t stats = 0;
    FLT1_EndSample(filter_->handle(), &stats);
  }
  // The status of one row and the change value the compare saw.
  std::pair<int32_t, int32_t> row(const std::string& key, TableRow r) {
    r.fix = key;
    const int32_t st = filter_->test(r);
    return {st, filter_->handle().filter->elements[1].result1};
  }
  void dropTable() { filter_->handle().filter->elements[0].change->table.reset(); }
  size_t keys() const {
    return qlbsieve::VXO2_HashCount(filter_->handle().filter->elements[0].change->table.get());
  }

 private:
  PlanBuilder plan_;
  PoolBuilder pool_;
  std::unique_ptr<Compiled> filter_;
};

TableRow s32(int32_t v) {
  TableRow r;
  r.s32 = v;
  return r;
}

// A goes from 100 to 150, which is 50 percent and passes the threshold of 10. B goes from 50 to
// 40, which is -20 and fails. From 150 to 200 is 33.3 percent, cut to 33. A key's first sighting
// has nothing to compare with and gives 207, also when it returns after being forgotten.
TEST(ChangeRate, PercentageOverSamplesWithKeysComingAndGoing) {
  ChangeFilter f(16, 0x4000, kS32, 496, 10, 10);  // CHGPCT > 10
  ASSERT_EQ(f.status(), 0);
  struct Step {
    int sample;
    const char* key;
    int32_t value;
    int32_t status;
    int32_t change;  // checked when the status is not 207
  };
  const Step steps[] = {
      {1, "A       ", 100, 207, 0}, {1, "B       ", 50, 207, 0},
      {2, "A       ", 150, 0, 50},  {2, "B       ", 40, 1, -20},
      {3, "A       ", 200, 0, 33},  // B is not seen: forgotten at the end of sample 3
      {4, "B       ", 100, 207, 0}, {4, "A       ", 0, 1, -100},
      {5, "A       ", 5, 1, 0},  // previous 0: the percentage is 0
  };
  int current = 0;
  for (const Step& s : steps) {
    // A new sample number closes the running sample and opens the next. The last one is closed
    // after the loop.
    if (s.sample != current) {
      if (current) f.end();
      f.begin();
      current = s.sample;
    }
    const auto [st, change] = f.row(s.key, s32(s.value));
    EXPECT_EQ(st, s.status) << "sample " << s.sample << " key " << s.key;
    if (s.status != 207) {
      EXPECT_EQ(change, s.change) << "sample " << s.sample << " key " << s.key;
    }
  }
  f.end();
  EXPECT_EQ(f.keys(), 1u);  // B went missing in sample 5
}

// From 0xFFFFFFFA it takes 6 steps to reach 0 and 5 more to reach 5, so the change modulo 2^32 is
// 11.
TEST(ChangeRate, AbsoluteChangeOfAWrappingUnsignedCounter) {
  ChangeFilter f(15, 0, kU32, 1006, 10, 0);
  ASSERT_EQ(f.status(), 0);
  TableRow r;
  f.begin();
  r.u32 = 0xFFFFFFFAu;
  EXPECT_EQ(f.row("K       ", r).first, 207);
  f.end();
  f.begin();
  r.u32 = 5;
  const auto [st, change] = f.row("K       ", r);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(uint32_t(change), 11u);
}

TEST(ChangeRate, PercentagesDoNotOverflowOrTrap) {
  ChangeFilter f(16, 0x4000, kS32, 496, 10);
  ASSERT_EQ(f.status(), 0);
  f.begin();
  EXPECT_EQ(f.row("K       ", s32(-1)).first, 207);
  f.end();
  f.begin();
  // (INT_MAX - -1) wraps in 32 bits; times 100 and divided by -1 must not trap.
  const auto [st, change] = f.row("K       ", s32(INT32_MAX));
  // The wrapped difference is INT_MIN. Times 100 and divided by -1 it is far above the 32-bit
  // range, and the expected result is the largest value that fits.
  EXPECT_EQ(st, 0);
  EXPECT_EQ(change, INT32_MAX);
  f.end();
  f.begin();
  EXPECT_EQ(f.row("K       ", s32(-1)).second, -100);  // a change of INT_MIN over INT_MAX
}

// Each change is taken from the sample just before: 10 to 7 gives -3, which is not above 2, and 7
// to 12 gives 5, which is.
TEST(ChangeRate, SixteenBitChangeReachesItsCompare) {
  ChangeFilter f(15, 0, kS16, 500, 15, 2);
  ASSERT_EQ(f.status(), 0);
  TableRow r;
  f.begin();
  r.s16 = 10;
  f.row("K       ", r);
  f.end();
  f.begin();
  r.s16 = 7;
  auto [st, change] = f.row("K       ", r);
  EXPECT_EQ(change, -3);
  EXPECT_EQ(st, 1);
  f.end();
  f.begin();
  r.s16 = 12;
  // The names come from a structured binding and cannot be declared again, so std::tie assigns to
  // them.
  std::tie(st, change) = f.row("K       ", r);
  EXPECT_EQ(change, 5);
  EXPECT_EQ(st, 0);
}

TEST(ChangeRate, AnElementWithoutItsTableAnswers1000) {
  ChangeFilter f(15, 0, kS32, 496, 10);
  ASSERT_EQ(f.status(), 0);
  f.dropTable();  // what a table that could not be created leaves
  f.begin();
  EXPECT_EQ(f.row("K       ", s32(1)).first, 1000);
}

// Zero arguments select the defaults. A capacity of 200 holds 150 keys, and the put of key 151
// raises it to 401, which is 2 * 200 + 1. Looking up every key afterwards shows that none was lost
// in the move.
TEST(ChangeTable, GrowsPastItsThresholdAndKeepsEveryKey) {
  std::unique_ptr<qlbsieve::ChangeTable> t(qlbsieve::VXO2_HashInit(0, 0, 0));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->capacity, 200u);
  std::vector<std::string> keys;
  for (int i = 0; i < 151; ++i) {
    auto* rec = new qlbsieve::KeyRecord;
    const std::string k = "key" + std::to_string(i);
    rec->key.assign(k.begin(), k.end());
    // The table is given a pointer to the key bytes inside the record, so those must not be moved
    // or changed while the record is in the table.
    ASSERT_EQ(qlbsieve::VXO2_HashPut(t.get(), rec->key.data(), int32_t(k.size()), rec), 0);
    EXPECT_EQ(t->capacity, i < 150 ? 200u : 401u) << i;
    keys.push_back(k);
  }
  for (const auto& k : keys) {
    qlbsieve::KeyRecord* rec = nullptr;
    EXPECT_EQ(qlbsieve::VXO2_HashGet(t.get(), reinterpret_cast<const uint8_t*>(k.data()),
                                     int32_t(k.size()), &rec),
              0);
  }
  auto* dup = new qlbsieve::KeyRecord;
  dup->key.assign(keys[3].begin(), keys[3].end());
  // A key that is already there is refused with 4. The new record stays with the caller, who
  // deletes it.
  EXPECT_EQ(qlbsieve::VXO2_HashPut(t.get(), dup->key.data(), int32_t(dup->key.size()), dup), 4);
  delete dup;
}

TEST(ChangeTable, HeapLimitRefusesEntriesAndGrowth) {
  EXPECT_EQ(qlbsieve::VXO2_HashInit(200, 0.75f, 100), nullptr);  // below the table's own charge
  // The limit leaves room for two of the four records below. The others are refused with 1000 and
  // remain the caller's to delete.
  std::unique_ptr<qlbsieve::ChangeTable> t(qlbsieve::VXO2_HashInit(200, 0.75f, 824 + 48 * 2));
  ASSERT_TRUE(t);
  int refused = 0;
  for (int i = 0; i < 4; ++i) {
    auto* rec = new qlbsieve::KeyRecord;
    rec->key.assign(8, uint8_t('a' + i));
    const int32_t st = qlbsieve::VXO2_HashPut(t.get(), rec->key.data(), 8, rec);
    if (st != 0) {
      EXPECT_EQ(st, 1000);
      delete rec;
      ++refused;
    }
  }
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(t->count, 2u);
}

TEST(ChangeTable, HashFoldsHighBitsAndNeverGivesZero) {
  const uint8_t none[1] = {0};
  EXPECT_EQ(qlbsieve::VXO2_HashValue(none, 0), 0xFFFFFFFFu);
  const uint8_t ab[2] = {'a', 'b'};
  // The hash starts from the key's length: (2 << 4) + 97 = 129, then 129 * 16 + 98 = 2162.
  EXPECT_EQ(qlbsieve::VXO2_HashValue(ab, 2), ((2u << 4) + 'a') * 16 + 'b');
  std::vector<uint8_t> longKey(64, 0xE9);
  // A key this long pushes bits into the top four positions, which must come out clear.
  EXPECT_EQ(qlbsieve::VXO2_HashValue(longKey.data(), 64) & 0xF0000000u, 0u);
}

}  // namespace
}  // namespace fltest

namespace fltest {
namespace {

// Set outright by the test, fractions of a second included, where g_seconds only counts whole
// ones.
qlbsieve::sys::Clock g_now{1000, 0};
qlbsieve::sys::Clock nowClock() { return g_now; }

TEST(SampleClock, ElapsedTimeIsSecondsTimes256PlusHundredths) {
  qlbsieve::sys::setClock(nowClock);
  // Must be set before the plan is compiled, because elapsed time is counted from that moment.
  g_now = {1000, 700000000};
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement chg;
  chg.function = 15;
  chg.col = kS32;
  chg.colLen = 4;
  chg.type = 496;
  chg.slot = 10;
  chg.lit1 = 1;
  chg.lit2 = 2;
  plan.record(kRecord).add(chg);
  // The size is 32 plus the key length, as in ChangeFilter. The key here is the 4-byte column.
  pool.raw(1, 36, 0);
  pool.change(2, 0, {{int16_t(kS32), 4}});
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  g_now = {1003, 200000000};  // 2.5 seconds later, borrowing a second
  ASSERT_EQ(FLT1_BeginSample(f.handle(), 0), 0);
  // 2.5 seconds are 2 * 256 + 50 = 562.
  EXPECT_EQ(f.handle().filter->elapsed, 2u * 256u + 50u);
  EXPECT_EQ(f.handle().filter->sampleCount, 1u);
  g_now = {1000 + 200 * 86400, 700000000};  // past the point where a 32-bit stamp wraps
  ASSERT_EQ(FLT1_BeginSample(f.handle(), 0), 0);
  // Still measured from the compile, not from the previous sample. The value is 4423680000, which
  // is above 2^32 and needs the 64-bit field.
  EXPECT_EQ(f.handle().filter->elapsed, uint64_t(200) * 86400 * 256);
  qlbsieve::sys::setClock(nullptr);
}

}  // namespace
}  // namespace fltest
