/*
 * Builds pseudo-random rows for the filter tests by drawing each column from a short list of
 * boundary and near-equal values, so that equal, smaller and greater compares all have a chance to
 * occur.
 */
#include "test_table.h"

#include <cmath>
#include <limits>

namespace fltest {

namespace {
// The list must not be empty: size() - 1 would wrap to the largest size_t.
template <typename T>
T pick(std::mt19937& rng, const std::vector<T>& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}
}  // namespace

// One generator feeds all columns in a fixed order, so the same seed repeats the same rows with
// the same standard library. Adding or moving a draw changes the values that follow it.
std::vector<TableRow> generateRows(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  const std::vector<int16_t> s16{INT16_MIN, -2, -1, 0, 1, 2, INT16_MAX};
  const std::vector<uint16_t> u16{0, 1, 2, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
  const std::vector<int32_t> s32{INT32_MIN, -2, -1, 0, 1, 2, INT32_MAX};
  const std::vector<uint32_t> u32{0, 1, 2, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  const std::vector<double> dbl{-1.5, 0.0,   1.5,
                                2.0,  1e300, std::numeric_limits<double>::quiet_NaN()};
  const std::vector<std::string> fix{"ABC     ",       "ABD     ",   "abc     ", "AB      ",
                                     "ZZZZZZZZ",       "        ",   "B       ", "zz      ",
                                     "\xE9T\xE9     ", "A\xE9TE    "};
  // The longest value has 10 bytes, which with the two-byte prefix just fills kVarLen.
  const std::vector<std::string> var{"",           "AB", "ABC", "ABC  ", "ABD",
                                     "ABCDEFGHIJ", "B",  "ZZ",  "abc"};
  std::vector<TableRow> rows;
  for (size_t i = 0; i < count; ++i) {
    TableRow r;
    r.s16 = pick(rng, s16);
    r.u16 = pick(rng, u16);
    r.s32 = pick(rng, s32);
    r.u32 = pick(rng, u32);
    r.dbl = pick(rng, dbl);
    r.fix = pick(rng, fix);
    r.var = pick(rng, var);
    r.s16b = pick(rng, s16);
    r.s32b = pick(rng, s32);
    r.u32b = pick(rng, u32);
    r.dblb = pick(rng, dbl);
    r.fixb = pick(rng, fix);
    r.varb = pick(rng, var);
    rows.push_back(r);
  }
  return rows;
}

}  // namespace fltest
