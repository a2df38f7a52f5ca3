// The row tests chosen at compile time (chains made for their operand forms, chains that
// dispatch per step, the step walk) against each element's own routine, plan by plan and
// row by row. The rows sit next to each literal: one below, equal, one above, at the
// ends of each type, NaN and negative zero, texts differing at every byte position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "filter.h"
#include "plan_builder.h"
#include "test_table.h"

namespace fltest {
namespace {

using qlbsieve::Element;
using qlbsieve::Filter;

enum Op : uint32_t { EQ = 4, NE = 5, LT = 6, GT = 7, LE = 8, GE = 9 };
constexpr Op kOps[] = {EQ, NE, LT, GT, LE, GE};

// The row: one column of each numeric type and a text area the text compares read
// parts of.
enum Column : uint32_t { kS16 = 0, kU16 = 2, kS32 = 4, kU32 = 8, kDbl = 12, kText = 20 };
constexpr uint32_t kRowLength = 64;
constexpr size_t kTextArea = kRowLength - kText;

// Texts of the rows are this one, changed at a byte or two.
const std::string& baseText() {
  static const std::string base = [] {
    std::string s = "Mon\xE9tor agent_0123456789 ABCDEFGHIJKLMNOPQ";
    s.resize(kTextArea, ' ');
    return s;
  }();
  return base;
}

struct RowValues {
  int16_t s16 = 0;
  uint16_t u16 = 0;
  int32_t s32 = 0;
  uint32_t u32 = 0;
  double dbl = 0;
  std::string text = baseText();

  Row encode() const {
    Row r(kRowLength);
    Writer w = r.w();
    w.u16(kS16, uint16_t(s16));
    w.u16(kU16, u16);
    w.u32(kS32, uint32_t(s32));
    w.u32(kU32, u32);
    w.f64(kDbl, dbl);
    w.text(kText, text, kTextArea);
    return r;
  }
};

template <typename T>
T pick(std::mt19937& rng, const std::vector<T>& values) {
  return values[rng() % values.size()];
}

std::vector<Row> makeRows() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<int16_t> s16{INT16_MIN, INT16_MIN + 1, -101, -100,          -99,      -1, 0, 1,
                                 99,        100,           101,  INT16_MAX - 1, INT16_MAX};
  const std::vector<uint16_t> u16{0, 1, 99, 100, 101, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
  const std::vector<int32_t> s32{INT32_MIN, INT32_MIN + 1, -101, -100,          -99,      -1, 0, 1,
                                 99,        100,           101,  INT32_MAX - 1, INT32_MAX};
  const std::vector<uint32_t> u32{0,           1,           99,          100,         101,
                                  0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  const std::vector<double> dbl{-inf,
                                -1e300,
                                -1.5,
                                -0.0,
                                0.0,
                                std::numeric_limits<double>::denorm_min(),
                                std::nextafter(0.5, 0.0),
                                0.5,
                                std::nextafter(0.5, 1.0),
                                1.5,
                                std::numeric_limits<double>::max(),
                                inf,
                                nan,
                                -nan};
  std::mt19937 rng(26);
  std::vector<Row> rows;
  for (int i = 0; i < 3000; ++i) {
    RowValues v;
    v.s16 = pick(rng, s16);
    v.u16 = pick(rng, u16);
    v.s32 = pick(rng, s32);
    v.u32 = pick(rng, u32);
    v.dbl = pick(rng, dbl);
    // A fifth of the texts equal the base; the others differ at up to four bytes, up or
    // down, or by a byte at either end of the range.
    for (int changes = int(rng() % 5); changes > 0; --changes) {
      const size_t at = rng() % kTextArea;
      const unsigned char was = static_cast<unsigned char>(v.text[at]);
      const unsigned char now[] = {uint8_t(was + 1), uint8_t(was - 1), 0x00, 0xFF};
      v.text[at] = char(now[rng() % 4]);
    }
    rows.push_back(v.encode());
  }
  return rows;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> r = makeRows();
  return r;
}

// One compare of a column with a literal, and how its literal is written to the pool.
struct Compare {
  std::string name;
  PlanElement element;
  std::function<void(PoolBuilder&, int16_t id)> literal;
};

Compare numeric(const std::string& name, Op op, uint32_t col, int16_t len, int16_t type,
                int16_t slot, std::function<void(PoolBuilder&, int16_t)> literal) {
  PlanElement e;
  e.op = op;
  e.col = col;
  e.colLen = len;
  e.valueLen = len;
  e.type = type;
  e.slot = slot;
  e.name = name.substr(0, name.find(' '));
  return {name, e, std::move(literal)};
}

Compare s16(Op op, int16_t v) {
  return numeric("s16 " + std::to_string(v), op, kS16, 2, 500, 15,
                 [=](PoolBuilder& p, int16_t id) { p.i16(id, v); });
}
Compare u16(Op op, uint16_t v) {
  return numeric("u16 " + std::to_string(v), op, kU16, 2, 2, 15,
                 [=](PoolBuilder& p, int16_t id) { p.i16(id, int16_t(v), 2); });
}
Compare s32(Op op, int32_t v) {
  return numeric("s32 " + std::to_string(v), op, kS32, 4, 496, 10,
                 [=](PoolBuilder& p, int16_t id) { p.i32(id, v); });
}
Compare u32(Op op, uint32_t v) {
  return numeric("u32 " + std::to_string(v), op, kU32, 4, 1006, 10,
                 [=](PoolBuilder& p, int16_t id) { p.i32(id, int32_t(v), 1006); });
}
Compare dbl(Op op, double v) {
  return numeric("dbl " + ::testing::PrintToString(v), op, kDbl, 8, 1000, 20,
                 [=](PoolBuilder& p, int16_t id) { p.f64(id, v); });
}
// The text area from start, length bytes, against the base text's bytes there (or a
// literal given).
Compare text(Op op, int16_t length, uint32_t start = 0, std::string literal = "") {
  if (literal.empty()) literal = baseText().substr(start, size_t(length));
  PlanElement e;
  e.op = op;
  e.col = kText;
  e.substr = start;
  e.colLen = int16_t(kTextArea);
  e.valueLen = length;
  e.type = 452;
  e.slot = 0;
  e.name = "TEXT";
  return {"text" + std::to_string(length) + "@" + std::to_string(start), e,
          [=](PoolBuilder& p, int16_t id) { p.text(id, literal); }};
}

// A pattern match over the text area: an element whose routine is always called.
Compare like(const std::string& pattern) {
  PlanElement e;
  e.op = 59;
  e.col = kText;
  e.colLen = int16_t(kTextArea);
  e.valueLen = int16_t(pattern.size());
  e.type = 452;
  e.slot = 0;
  e.name = "TEXT";
  return {"LIKE " + pattern, e, [=](PoolBuilder& p, int16_t id) { p.text(id, pattern); }};
}

enum class Join { kAnd, kOr, kAndThenOr };

struct Plan {
  std::string name;
  PlanBuilder plan;
  PoolBuilder pool;
};

// The compares joined by jumps: A AND B AND ..., A OR B OR ..., or (A AND B) OR C OR ...
Plan join(const std::vector<Compare>& compares, Join how) {
  Plan p;
  const int16_t count = int16_t(compares.size());
  p.plan.record(kRowLength);
  for (int16_t i = 0; i < count; ++i) {
    PlanElement e = compares[size_t(i)].element;
    const int16_t toEnd = int16_t(count - i);
    const bool andHere = how == Join::kAnd || (how == Join::kAndThenOr && i == 0);
    if (andHere) {
      e.jumpTrue = 1;
      // In (A AND B) OR C, a false A goes on to C.
      e.jumpFalse = how == Join::kAndThenOr ? 2 : toEnd;
    } else {
      e.jumpTrue = toEnd;
      e.jumpFalse = 1;
    }
    e.id = uint16_t(i + 1);
    e.lit2 = int16_t(i + 1);
    p.plan.add(e);
    compares[size_t(i)].literal(p.pool, int16_t(i + 1));
    p.name += (i ? (andHere || (how == Join::kAndThenOr && i == 1) ? " AND " : " OR ") : "") +
              compares[size_t(i)].name + " op" + std::to_string(e.op);
  }
  return p;
}

// What the plan's routines say of the row, element by element along the jumps: the
// evaluation every row test must agree with.
int32_t byRoutines(Filter& f, const uint8_t* row) {
  int32_t status = qlbsieve::kTrue;
  size_t index = 0;
  while (index < f.elements.size()) {
    Element& e = f.elements[index];
    status = e.routine(e, row);
    index += size_t(status == qlbsieve::kTrue ? e.jumpTrue : e.jumpFalse);
  }
  return status;
}

enum class Expect { kShapedOrChain, kWalk };

// Compiles the plan (as a big-endian sender would send it, when asked) and checks every
// row: the chosen row test, the step walk and the routines give one result.
void expectSameResults(const Plan& p, Expect expect, bool bigEndian, int* oneSided) {
  SCOPED_TRACE(p.name + (bigEndian ? " (big-endian sender)" : ""));
  Bytes plan = p.plan.bytes(bigEndian), pool = p.pool.bytes(bigEndian);
  if (bigEndian) {
    ASSERT_EQ(FLT1_TranslateFilterPlanRPX(0, plan.data()), 0);
    ASSERT_EQ(FLT1_TranslateLiteralPoolRPX(0, pool.data()), 0);
  }
  Compiled compiled(plan, pool);
  ASSERT_EQ(compiled.status(), 0);
  Filter& f = *compiled.handle().filter;
  if (expect == Expect::kWalk) {
    EXPECT_EQ(f.rowTest, &qlbsieve::WalkSteps);
  } else {
    EXPECT_NE(f.rowTest, &qlbsieve::WalkSteps);
  }
  int mismatches = 0;
  bool sawTrue = false, sawFalse = false;
  for (const Row& r : rows()) {
    const int32_t chosen = compiled.test(r);
    const int32_t walked = qlbsieve::WalkSteps(f, r.data());
    const int32_t routines = byRoutines(f, r.data());
    (routines == qlbsieve::kTrue ? sawTrue : sawFalse) = true;
    if ((chosen != routines || walked != routines) && ++mismatches <= 3) {
      ADD_FAILURE() << "row test " << chosen << ", step walk " << walked << ", routines "
                    << routines << " for row "
                    << ::testing::PrintToString(std::vector<uint8_t>(r.b.begin(), r.b.end()));
    }
  }
  if (!(sawTrue && sawFalse)) {
    ++*oneSided;
    std::cout << "one-sided: " << p.name << "\n";
  }
}

std::vector<Compare> singleCompares() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<Compare> out;
  for (Op op : kOps) {
    for (int16_t v : {int16_t(INT16_MIN), int16_t(-100), int16_t(100), int16_t(INT16_MAX)})
      out.push_back(s16(op, v));
    for (uint16_t v : {uint16_t(0), uint16_t(100), uint16_t(0x8000), uint16_t(0xFFFF)})
      out.push_back(u16(op, v));
    for (int32_t v : {INT32_MIN, -100, 100, INT32_MAX}) out.push_back(s32(op, v));
    for (uint32_t v : {0u, 100u, 0x80000000u, 0xFFFFFFFFu}) out.push_back(u32(op, v));
    for (double v : {-inf, -0.0, 0.0, 0.5, std::numeric_limits<double>::denorm_min(), inf,
                     std::numeric_limits<double>::quiet_NaN()})
      out.push_back(dbl(op, v));
    // Every load width, its exact lengths and the lengths its two loads overlap in, and
    // the lengths compared by memcmp.
    for (int16_t len : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 40})
      out.push_back(text(op, len));
    out.push_back(text(op, 8, 3));                          // a part of the column
    out.push_back(text(op, 4, 0, "Mon\xE8"));               // a literal below the rows' texts
    out.push_back(text(op, 16, 0, "Mon\xE9tor agent_10"));  // and one above most
  }
  return out;
}

TEST(RowForms, EverySingleCompareAgreesWithItsRoutine) {
  int oneSided = 0, plans = 0;
  for (bool bigEndian : {false, true}) {
    for (const Compare& c : singleCompares()) {
      expectSameResults(join({c}, Join::kAnd), Expect::kShapedOrChain, bigEndian, &oneSided);
      ++plans;
    }
  }
  // Literals at a type's ends and NaN make a few compares constant; the rest must see
  // both results, or the rows test nothing about them.
  EXPECT_LE(oneSided, plans / 8);
}

// Chains of two to five compares, each compare from a list of mixed forms (those the
// chains are made for, the others, and a pattern match the walk calls), ANDed, ORed, and
// (A AND B) OR ..., which no chain form takes.
TEST(RowForms, ChainsAgreeWithTheRoutinesWhicheverFormTheyTake) {
  const std::vector<Compare> mix{s32(GT, 0),      text(EQ, 8),     dbl(LT, 0.5),   u16(LE, 0x8000),
                                 text(GT, 17, 8), text(LT, 3, 25), s16(LT, 0),     like("Mon*"),
                                 u32(GT, 100),    text(LT, 40),    text(GE, 4, 30)};
  int oneSided = 0, plans = 0;
  for (size_t count = 2; count <= 5; ++count) {
    for (size_t first = 0; first < mix.size(); ++first) {
      std::vector<Compare> chain;
      bool calls = false;
      for (size_t i = 0; i < count; ++i) {
        chain.push_back(mix[(first + i * 3) % mix.size()]);
        calls = calls || chain.back().element.op == 59;
      }
      const Expect asChain = count <= 4 && !calls ? Expect::kShapedOrChain : Expect::kWalk;
      expectSameResults(join(chain, Join::kAnd), asChain, false, &oneSided);
      expectSameResults(join(chain, Join::kOr), asChain, false, &oneSided);
      plans += 2;
      if (count >= 3) {
        expectSameResults(join(chain, Join::kAndThenOr), Expect::kWalk, false, &oneSided);
        ++plans;
      }
    }
  }
  // Long chains of likely compares are sometimes always true (OR) or false (AND).
  EXPECT_LE(oneSided, plans / 8);
}

// A literal replaced in place is what later rows are compared with.
TEST(RowForms, ReplacedTextLiteralDecidesLaterRows) {
  Plan p = join({text(EQ, 8), s32(GT, 100)}, Join::kAnd);
  Compiled compiled(p.plan.bytes(), p.pool.bytes());
  ASSERT_EQ(compiled.status(), 0);
  RowValues v;
  v.s32 = 101;
  EXPECT_EQ(compiled.test(v.encode()), qlbsieve::kTrue);
  EXPECT_EQ(FLT1_ModifyPredicate(compiled.handle(), "TEXT", 0, "Mon", 3), 0);
  EXPECT_EQ(compiled.test(v.encode()), qlbsieve::kFalse);
  v.text.replace(0, 8, "Mon     ");
  EXPECT_EQ(compiled.test(v.encode()), qlbsieve::kTrue);
}

}  // namespace
}  // namespace fltest
