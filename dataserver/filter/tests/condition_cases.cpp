/*
 * Builds a list of filter conditions, each held twice: as a plan with its literal pool for the
 * engine, and as a closure that works out the same answer in plain C++ on a row. conditionCases()
 * runs the numeric, text and locale builders once per comparison operator, then adds the function
 * and logic cases. An element refers to its literal by number, and the pool has to hold an entry
 * under that number. The closures run after the builders have returned, so they capture operators
 * and literals by value.
 */
#include "condition_cases.h"

#include <fnmatch.h>
#include <unicode/ucol.h>

#include <cmath>
#include <cstring>

namespace fltest {

namespace {

// The values go into the plan as they stand, in op or altOp, so they cannot be renumbered. The
// fixed underlying type makes casts such as Op(59) and Op(0), which match no enumerator, well
// defined.
enum Op : uint32_t { EQ = 4, NE = 5, LT = 6, GT = 7, LE = 8, GE = 9 };
// Filled during static initialisation, so conditionCases() should be called only after that, as
// from a test body.
const std::vector<std::pair<Op, const char*>> kOps{{EQ, "EQ"}, {NE, "NE"}, {LT, "LT"},
                                                   {GT, "GT"}, {LE, "LE"}, {GE, "GE"}};

// Operands meet under the usual C++ conversions. Two 16-bit values widen to int and keep their
// value, but int32_t against uint32_t would turn unsigned and put -1 above 1, so callers mixing
// signs widen first.
template <typename A, typename B>
bool holds(Op op, A a, B b) {
  switch (op) {
    case EQ:
      return a == b;
    case NE:
      return a != b;
    case LT:
      return a < b;
    case GT:
      return a > b;
    case LE:
      return a <= b;
    case GE:
      return a >= b;
  }
  // Reached only for a value outside the six, such as Op(59); the closures of those cases do not
  // call holds().
  return false;
}
// Only the sign of a three-way result counts: for c = -3, LT tests -3 < 0 and holds, while GE does
// not.
bool holds3(Op op, int c) { return holds(op, c, 0); }

// Fills what the cases share; valueLen, the second column and the flags are left to the caller.
PlanElement element(Op op, uint32_t col, int16_t colLen, int16_t type, int16_t slot) {
  PlanElement e;
  e.op = op;
  e.col = col;
  e.colLen = colLen;
  e.type = type;
  e.slot = slot;
  // Points at pool entry 1. Cases with an empty pool, and STRSCAN, which uses lit1, set it back to
  // 0.
  e.lit2 = 1;
  e.name = "C" + std::to_string(col);
  return e;
}

// Sets no options and takes one element, which is why localeCases() and logicCases() put their
// plans together themselves.
ConditionCase single(std::string name, PlanElement e, PoolBuilder pool,
                     std::function<bool(const TableRow&)> expect) {
  ConditionCase c{std::move(name), PlanBuilder{}, std::move(pool), std::move(expect)};
  c.plan.record(kRecord).add(e);
  return c;
}

// The slot depends on type and operand: for like columns it is one above the slot of the literal
// compare, 15 and 16 for s16, 20 and 21 for double.
void numericCases(std::vector<ConditionCase>& out, Op op, const char* opName) {
  const std::string o = opName;
  for (int16_t lit : {int16_t(-1), int16_t(0), int16_t(2)}) {
    PlanElement e = element(op, kS16, 2, 500, 15);
    e.valueLen = 2;
    PoolBuilder p;
    p.i16(1, lit);
    out.push_back(single("s16 " + o + " " + std::to_string(lit), e, p,
                         [=](const TableRow& r) { return holds(op, r.s16, lit); }));
  }
  // Literals with the top bit set expose a signed compare: 1 < 0x8000 holds unsigned, but as
  // int16_t the literal is -32768. No value exceeds 0xFFFF, so there GT is false and LE true on
  // every row.
  for (uint16_t lit : {uint16_t(1), uint16_t(0x8000), uint16_t(0xFFFF)}) {
    PlanElement e = element(op, kU16, 2, 2, 15);
    e.valueLen = 2;
    PoolBuilder p;
    // The cast keeps the 16 bits, and the last argument repeats the element's type.
    p.i16(1, int16_t(lit), 2);
    out.push_back(single("u16 " + o + " " + std::to_string(lit), e, p,
                         [=](const TableRow& r) { return holds(op, r.u16, lit); }));
  }
  for (int32_t lit : {-1, 0, 1}) {
    PlanElement e = element(op, kS32, 4, 496, 10);
    e.valueLen = 4;
    PoolBuilder p;
    p.i32(1, lit);
    out.push_back(single("s32 " + o + " " + std::to_string(lit), e, p,
                         [=](const TableRow& r) { return holds(op, r.s32, lit); }));
  }
  for (uint32_t lit : {1u, 0x80000000u, 0xFFFFFFFFu}) {
    PlanElement e = element(op, kU32, 4, 1006, 10);
    e.valueLen = 4;
    PoolBuilder p;
    p.i32(1, int32_t(lit), 1006);
    out.push_back(single("u32 " + o + " " + std::to_string(lit), e, p,
                         [=](const TableRow& r) { return holds(op, r.u32, lit); }));
  }
  // Both literals are exact in binary, so EQ and NE need no tolerance.
  for (double lit : {0.0, 1.5}) {
    PlanElement e = element(op, kDbl, 8, 1000, 20);
    e.valueLen = 8;
    PoolBuilder p;
    p.f64(1, lit);
    out.push_back(single("double " + o + " " + std::to_string(lit), e, p,
                         [=](const TableRow& r) { return holds(op, r.dbl, lit); }));
  }
  // Column against column of the same type.
  {
    PlanElement e = element(op, kS16, 2, 500, 16);
    e.col2 = kS16b;
    e.lit2 = 0;
    out.push_back(single("s16 col " + o, e, PoolBuilder{},
                         [=](const TableRow& r) { return holds(op, r.s16, r.s16b); }));
  }
  {
    PlanElement e = element(op, kS32, 4, 496, 11);
    e.col2 = kS32b;
    e.lit2 = 0;
    out.push_back(single("s32 col " + o, e, PoolBuilder{},
                         [=](const TableRow& r) { return holds(op, r.s32, r.s32b); }));
  }
  {
    PlanElement e = element(op, kU32, 4, 1006, 11);
    e.col2 = kU32b;
    e.lit2 = 0;
    out.push_back(single("u32 col " + o, e, PoolBuilder{},
                         [=](const TableRow& r) { return holds(op, r.u32, r.u32b); }));
  }
  {
    PlanElement e = element(op, kDbl, 8, 1000, 21);
    e.col2 = kDblb;
    e.lit2 = 0;
    out.push_back(single("double col " + o, e, PoolBuilder{},
                         [=](const TableRow& r) { return holds(op, r.dbl, r.dblb); }));
  }
  // Unlike columns: a signed against an unsigned 32-bit column, by value.
  {
    // For unlike columns op stays 0 and the operator travels in altOp, as in build() of
    // convert_test.cpp.
    PlanElement e = element(Op(0), kS32, 4, 496, 10);
    e.altOp = uint16_t(op);
    e.flags1 = 0x0300;
    e.col2 = kU32b;
    e.len2 = 0;  // decimal places of the second number
    e.type2 = 1006;
    e.flags2 = 0x0284;
    PoolBuilder p;
    // lit2 is still 1 from element(), so entry 1 has to exist; here it is a descriptor for the
    // second column instead of a value.
    p.descriptor(1, "U32B");
    out.push_back(single("s32 against u32 col " + o, e, p, [=](const TableRow& r) {
      // int64_t holds every value of both types, so -1 stays below 1; as uint32_t it would be
      // 4294967295.
      return holds(op, int64_t(r.s32), int64_t(r.u32b));
    }));
  }
  // A 16-bit column against a 32-bit one.
  {
    PlanElement e = element(Op(0), kS16, 2, 500, 15);
    e.altOp = uint16_t(op);
    e.flags1 = 0x0300;
    e.col2 = kS32b;
    e.len2 = 0;
    e.type2 = 496;
    e.flags2 = 0x0204;
    PoolBuilder p;
    p.descriptor(1, "S32B");
    out.push_back(single("s16 against s32 col " + o, e, p,
                         [=](const TableRow& r) { return holds(op, int32_t(r.s16), r.s32b); }));
  }
}

void textCases(std::vector<ConditionCase>& out, Op op, const char* opName) {
  const std::string o = opName;
  // The literals are blank-padded because memcmp reads kFixLen bytes from both sides; a shorter
  // one would be read past its end.
  for (const std::string lit : {"ABC     ", "abc     ", "B       "}) {
    PlanElement e = element(op, kFix, kFixLen, 452, 0);
    e.valueLen = kFixLen;
    PoolBuilder p;
    p.text(1, lit);
    out.push_back(single("fixed " + o + " '" + lit + "'", e, p, [=](const TableRow& r) {
      return holds3(op, std::memcmp(r.fix.data(), lit.data(), kFixLen));
    }));
  }
  // "ABC" and "ABC   " differ only in trailing blanks, which valueLen counts, so the pair tests
  // padding apart from stored length.
  for (const std::string lit : {"ABC", "ABC   ", "AB", "ABD"}) {
    PlanElement e = element(op, kVar, kVarLen, 448, 5);
    e.valueLen = int16_t(lit.size());
    PoolBuilder p;
    p.text(1, lit, 448);
    out.push_back(single("variable " + o + " '" + lit + "'", e, p,
                         [=](const TableRow& r) { return holds3(op, padCompare(r.var, lit)); }));
  }
  {
    PlanElement e = element(op, kFix, kFixLen, 452, 1);
    e.col2 = kFixb;
    e.cmpLen = kFixLen;
    e.lit2 = 0;
    out.push_back(single("fixed col " + o, e, PoolBuilder{}, [=](const TableRow& r) {
      return holds3(op, std::memcmp(r.fix.data(), r.fixb.data(), kFixLen));
    }));
  }
  {
    PlanElement e = element(op, kVar, kVarLen, 448, 6);
    e.col2 = kVarb;
    e.len2 = kVarLen;
    e.flags2 = 0x0160;
    e.lit2 = 0;
    out.push_back(single("variable col " + o, e, PoolBuilder{},
                         [=](const TableRow& r) { return holds3(op, padCompare(r.var, r.varb)); }));
  }
  {
    // A substring of the variable column from its second byte.
    PlanElement e = element(op, kVar, kVarLen, 448, 5);
    e.function = 7;
    // The offset counts from zero, so 1 is the second byte.
    e.substr = 1;
    e.valueLen = 2;
    e.flags2 = 0x0800;
    PoolBuilder p;
    p.text(1, "BC", 448);
    out.push_back(single("substring " + o, e, p, [=](const TableRow& r) {
      // Enough data compares the literal's length only; less is padded.
      if (r.var.size() <= 1) return holds3(op, padCompare(" ", "BC"));
      // The size check has to come first, since substr(1) throws on an empty string.
      const std::string part = r.var.substr(1);
      // "ABCD" leaves "BCD", whose first two bytes equal "BC", so EQ holds although the text goes
      // on. "AB" leaves "B" and takes the padded compare below.
      if (part.size() >= 2) return holds3(op, std::memcmp(part.data(), "BC", 2));
      return holds3(op, padCompare(part, "BC"));
    }));
  }
  // Part of the fixed column from its second byte, four bytes and three: the bytes compare
  // unsigned (rows hold bytes above 0x7F), first byte first, whatever their number.
  for (const std::string lit : {"BC  ", "BD "}) {
    // For a row "ABC" padded with blanks, bytes two to five are "BC  ", so EQ holds for the first
    // literal; against "BD " the C is below the D and LT holds.
    PlanElement e = element(op, kFix, kFixLen, 452, 0);
    e.substr = 1;
    e.valueLen = int16_t(lit.size());
    PoolBuilder p;
    p.text(1, lit);
    out.push_back(single("fixed part " + o + " '" + lit + "'", e, p, [=](const TableRow& r) {
      return holds3(op, std::memcmp(r.fix.data() + 1, lit.data(), lit.size()));
    }));
  }
}

// Text of a locale-compared table: collation at tertiary strength with
// trailing blanks ignored, computed here with ICU directly.
int collate(std::string a, std::string b) {
  auto trim = [](std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
  };
  // Both arguments are copies, so trimming leaves the row and the literal as they were.
  trim(a);
  trim(b);
  // Opened on the first call and kept for the whole run, so all later comparisons share it.
  static UCollator* coll = [] {
    UErrorCode err = U_ZERO_ERROR;
    UCollator* c = ucol_open("en_US", &err);
    ucol_setStrength(c, UCOL_TERTIARY);
    return c;
  }();
  UErrorCode err = U_ZERO_ERROR;
  const UCollationResult r =
      ucol_strcollUTF8(coll, a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), &err);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

void localeCases(std::vector<ConditionCase>& out, Op op, const char* opName) {
  const std::string o = opName;
  // "ABC" and "abc" still differ at tertiary strength, but not in byte order: the collation puts
  // lower case first, memcmp upper case. "AB   " equals a column holding "AB".
  for (const std::string lit : {"ABC", "abc", "AB   "}) {
    PlanElement e = element(op, kFix, kFixLen, 1022, 0);
    e.len2 = int16_t(lit.size());
    e.valueLen = int16_t(lit.size());
    PoolBuilder p;
    p.text(1, lit, 1022);
    ConditionCase c{"locale fixed " + o + " '" + lit + "'", PlanBuilder{}, p,
                    [=](const TableRow& r) { return holds3(op, collate(r.fix, lit)); }};
    // The options belong to the plan and not to an element, so single() cannot be used here.
    c.plan.record(kRecord).options(0x0600).add(e);
    out.push_back(c);

    PlanElement v = element(op, kVar, kVarLen, 1018, 5);
    v.len2 = int16_t(lit.size());
    v.valueLen = int16_t(lit.size());
    PoolBuilder pv;
    pv.text(1, lit, 1018);
    ConditionCase cv{"locale variable " + o + " '" + lit + "'", PlanBuilder{}, pv,
                     [=](const TableRow& r) { return holds3(op, collate(r.var, lit)); }};
    cv.plan.record(kRecord).options(0x0600).add(v);
    out.push_back(cv);
  }
}

bool glob(const std::string& pattern, const std::string& text) {
  // The pattern has to cover the whole text. A non-zero result, be it a mismatch or an error,
  // counts as no match.
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

void functionCases(std::vector<ConditionCase>& out) {
  for (const std::string pat : {"A*", "*B*", "?B*", "AB?*", "ZZ*"}) {
    PlanElement e = element(Op(59), kFix, kFixLen, 452, 0);
    e.valueLen = int16_t(pat.size());
    PoolBuilder p;
    p.text(1, pat);
    out.push_back(single("fixed LIKE '" + pat + "'", e, p,
                         [=](const TableRow& r) { return glob(pat, r.fix); }));
    PlanElement v = element(Op(59), kVar, kVarLen, 448, 5);
    v.valueLen = int16_t(pat.size());
    PoolBuilder pv;
    pv.text(1, pat, 448);
    out.push_back(single("variable LIKE '" + pat + "'", v, pv, [=](const TableRow& r) {
      std::string padded = r.var;
      // Two bytes of the column are the length prefix. The padding affects the result: "AB?*"
      // matches a row holding just "AB", because a blank satisfies the question mark.
      padded.resize(kVarLen - 2, ' ');  // the text is deemed padded to its column
      return glob(pat, padded);
    }));
  }
  // The blanks in "C  " are part of the search, so cmpLen is 3 and a C followed directly by a
  // letter is no hit.
  for (const std::string needle : {"BC", "Z", "C  "}) {
    PlanElement e = element(Op(4), kFix, kFixLen, 452, 0);
    e.function = 6;
    e.lit1 = 1;
    e.lit2 = 0;
    e.cmpLen = int16_t(needle.size());
    PoolBuilder p;
    p.text(1, needle);
    out.push_back(single("STRSCAN '" + needle + "'", e, p, [=](const TableRow& r) {
      return r.fix.find(needle) != std::string::npos;
    }));
  }
  {
    PlanElement e = element(Op(4), kFix, kFixLen, 452, 0);
    // The expected answer is false for every row, and the pool stays empty.
    e.function = 13;
    e.lit2 = 0;
    out.push_back(
        single("regular expression", e, PoolBuilder{}, [](const TableRow&) { return false; }));
  }
  {
    // Needs neither column nor literal; like the case above it gives the same answer on every row.
    PlanElement e = element(Op(33), 0, 0, 0, 0);
    e.lit2 = 0;
    out.push_back(single("always true", e, PoolBuilder{}, [](const TableRow&) { return true; }));
  }
}

// Two elements joined by jumps: A AND B, A OR B.
void logicCases(std::vector<ConditionCase>& out) {
  auto a = [] {
    PlanElement e = element(GT, kS32, 4, 496, 10);
    e.valueLen = 4;
    e.lit2 = 1;
    return e;
  };
  auto b = [] {
    PlanElement e = element(EQ, kFix, kFixLen, 452, 0);
    e.valueLen = kFixLen;
    // Both elements share one pool, so this literal needs a number other than the 1 used by a().
    e.lit2 = 2;
    return e;
  };
  auto pool = [] {
    PoolBuilder p;
    p.i32(1, 0);
    p.text(2, "ABC     ");
    return p;
  };
  {
    ConditionCase c{"s32 > 0 AND fixed = ABC", {}, pool(), [](const TableRow& r) {
                      return r.s32 > 0 && r.fix == "ABC     ";
                    }};
    PlanElement ea = a(), eb = b();
    ea.logical = 3;
    // Jumps count elements forward from the current one. If A is true, 1 leads to B; if A is
    // false, 2 leads past the end and A's false is the result.
    ea.jumpTrue = 1;
    ea.jumpFalse = 2;
    c.plan.record(kRecord).add(ea).add(eb);
    out.push_back(c);
  }
  {
    ConditionCase c{"s32 > 0 OR fixed = ABC", {}, pool(), [](const TableRow& r) {
                      return r.s32 > 0 || r.fix == "ABC     ";
                    }};
    PlanElement ea = a(), eb = b();
    ea.logical = 2;
    // The mirror image of AND: a true A skips B and ends the plan as true, a false A goes on to B.
    ea.jumpTrue = 2;
    ea.jumpFalse = 1;
    c.plan.record(kRecord).add(ea).add(eb);
    out.push_back(c);
  }
  {
    // (s32 > 0 AND fixed = ABC) OR u16 = 0xFFFF
    ConditionCase c{"(s32 > 0 AND fixed = ABC) OR u16 = 65535", {}, pool(), [](const TableRow& r) {
                      return (r.s32 > 0 && r.fix == "ABC     ") || r.u16 == 0xFFFF;
                    }};
    // A false goes 2 ahead to the u16 test, and A true goes to B. B true goes 2 ahead, past the
    // end, and B false goes 1 ahead to the u16 test. The jumps alone express the grouping; logical
    // is not set.
    PlanElement ea = a(), eb = b();
    ea.jumpTrue = 1;
    ea.jumpFalse = 2;
    eb.jumpTrue = 2;
    eb.jumpFalse = 1;
    PlanElement ec = element(EQ, kU16, 2, 2, 15);
    ec.valueLen = 2;
    ec.lit2 = 3;
    // Entry 3 joins the two from pool() and has to be added before push_back copies the case.
    c.pool.i16(3, int16_t(0xFFFF), 2);
    c.plan.record(kRecord).add(ea).add(eb).add(ec);
    out.push_back(c);
  }
}

}  // namespace

// Each operator yields 20 numeric, 12 text and 6 locale cases, so six give 228; 15 function and 3
// logic cases make 246. The tests demand more than 150.
std::vector<ConditionCase> conditionCases() {
  std::vector<ConditionCase> out;
  for (const auto& [op, name] : kOps) {
    numericCases(out, op, name);
    textCases(out, op, name);
    localeCases(out, op, name);
  }
  functionCases(out);
  logicCases(out);
  return out;
}

}  // namespace fltest
