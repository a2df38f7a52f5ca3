// The shape of the routine tables: which places are filled, and that the
// traced set mirrors the plain one place for place.
#include "routine_tables.h"

#include <gtest/gtest.h>

#include <set>

namespace qlbsieve {
namespace {

// Both sets go through here, so an index names the same table in each and a failure's table number
// can be read off this order: 0 is eq, 6 like, 9 chg. The tables always, mktime and search stay
// out: always has one place, not 35, and the other two are shared by both sets, which the test for
// differing routines would reject.
std::vector<RoutineTable> full(const RoutineSet& s) {
  return {s.eq, s.ne, s.lt, s.gt, s.le, s.ge, s.like, s.str, s.reg, s.chg};
}

TEST(RoutineTables, FilledPlacesMatchBetweenTheSets) {
  const auto plain = full(plainSet());
  const auto traced = full(tracedSet());
  int filled = 0;
  std::set<Routine> distinctPlain, distinctTraced;
  for (size_t t = 0; t < plain.size(); ++t) {
    ASSERT_EQ(plain[t].size, 35);
    for (int slot = 0; slot < 35; ++slot) {
      const Routine p = plain[t].at(slot), q = traced[t].at(slot);
      EXPECT_EQ(p == nullptr, q == nullptr) << "table " << t << " slot " << slot;
      if (p) {
        ++filled;
        distinctPlain.insert(p);
        distinctTraced.insert(q);
        EXPECT_NE(p, q) << "table " << t << " slot " << slot;
      }
    }
  }
  // The sum fits 25 places in each of the six compare tables, 10 in like, 4 each in str and reg,
  // and 3 in chg: 150 + 21 = 171.
  EXPECT_EQ(filled, 171);
  EXPECT_EQ(distinctPlain.size(), 169u);  // REG slots 25 and 30 repeat 0 and 5
  EXPECT_EQ(distinctTraced.size(), 169u);
}

TEST(RoutineTables, OccupiedSlotsOfEachFamily) {
  const RoutineSet& s = plainSet();
  const std::set<int> compare{0,  1,  3,  5,  6,  10, 11, 12, 13, 14, 15, 16, 17,
                              18, 19, 20, 21, 22, 23, 24, 25, 26, 28, 30, 31};
  const std::set<int> like{0, 1, 3, 5, 6, 25, 26, 28, 30, 31};
  const std::set<int> str{0, 5, 25, 30};
  const std::set<int> chg{10, 15, 20};
  // Comparing presence with membership catches a stray routine as well as a missing one.
  for (int slot = 0; slot < 35; ++slot) {
    EXPECT_EQ(s.eq.at(slot) != nullptr, compare.count(slot) == 1) << slot;
    EXPECT_EQ(s.like.at(slot) != nullptr, like.count(slot) == 1) << slot;
    EXPECT_EQ(s.str.at(slot) != nullptr, str.count(slot) == 1) << slot;
    EXPECT_EQ(s.reg.at(slot) != nullptr, str.count(slot) == 1) << slot;
    EXPECT_EQ(s.chg.at(slot) != nullptr, chg.count(slot) == 1) << slot;
  }
  EXPECT_EQ(s.reg.at(25), s.reg.at(0));
  EXPECT_EQ(s.reg.at(30), s.reg.at(5));
  EXPECT_EQ(s.always.size, 1);
  // Index 1 is just past the only place, and must give null.
  EXPECT_EQ(s.always.at(1), nullptr);
  // Time stamps and search lists have no traced twin.
  EXPECT_EQ(plainSet().mktime.at(0), tracedSet().mktime.at(0));
  EXPECT_EQ(plainSet().search.at(0), tracedSet().search.at(0));
}

}  // namespace
}  // namespace qlbsieve
