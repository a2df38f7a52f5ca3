/*
 * Builds the tables of filter routines and picks the one that fits an element's operator or
 * function. Each compare operator has a plain table and a traced one with the same slots filled,
 * and the two families are gathered in kPlain and kTraced. VXO2_SetFilterRoutine and
 * VXO2_SetFunctionRoutine ask setFor which family applies, then hand the caller a pointer and a
 * slot count. A new routine belongs in both families at the same slot, or switching trace on would
 * change what a filter does.
 */
#include "routine_tables.h"

#include <array>
#include <cstring>

#include "functions.h"
#include "locale_members.h"
#include "match_members.h"
#include "numeric_members.h"
#include "sys_seam.h"
#include "text_members.h"
#include "trace_writers.h"

namespace qlbsieve {

namespace {

using Table = std::array<Routine, kSlots>;

// ---- Traced members --------------------------------------------------------

template <Routine Plain, Writer W, const char* Name>
int32_t Twin(Element& e, const uint8_t* row) {
  // The plain routine's status is returned unchanged between the entry and exit events. The writer
  // has to run after the routine, because it is given that status and the element as the routine
  // left it.
  sys::traceEvent(Name, true, 0);
  const int32_t st = Plain(e, row);
  writeTrace(W, e, row, st, Name);
  sys::traceEvent(Name, false, st);
  return st;
}

// Traces entry and exit around the routine but calls no writer, so the operands are not recorded.
template <Routine Plain, const char* Name>
int32_t RegTwin(Element& e, const uint8_t* row) {
  sys::traceEvent(Name, true, 0);
  const int32_t st = Plain(e, row);
  sys::traceEvent(Name, false, st);
  return st;
}

// Fills a slot whose operand form has no comparison. The element and row are ignored, and the
// message is written only under detail trace, while the two events are raised on each call.
template <const char* Name>
int32_t NotDefined(Element&, const uint8_t*) {
  sys::traceEvent(Name, true, 0);
  if (sys::traceOn(sys::kDetail)) sys::tracef("Operation is not defined and returns false.");
  sys::traceEvent(Name, false, kFalse);
  return kFalse;
}

constexpr char kTrueName[] = "True";
// Writes its own trace line instead of going through Twin and does not call AlwaysTrue, so a
// change to AlwaysTrue has to be repeated here. The status printed is a fixed 0, and cc shows
// whatever lastCompare already held.
int32_t TracedTrue(Element& e, const uint8_t*) {
  sys::traceEvent(kTrueName, true, 0);
  if (sys::traceOn(sys::kDetail | sys::kError)) {
    sys::tracef("%s%s%.4s %s id=%2hx->%4hx st=%d cc=%2d %s", "Function", "", "",
                outcomeLabel(kTrue), e.id, e.idTrue, 0, int(e.lastCompare), e.columnName);
  }
  sys::traceEvent(kTrueName, false, kTrue);
  return kTrue;
}

// The plain CHG members of the three widths.
int32_t ChgLong(Element& e, const uint8_t* row) { return ChangeRoutine(e, row); }
// The three widths forward to the same routine and pass no width, so ChangeRoutine has just the
// element and the row to tell them apart.
int32_t ChgShort(Element& e, const uint8_t* row) { return ChangeRoutine(e, row); }
int32_t ChgFloat(Element& e, const uint8_t* row) { return ChangeRoutine(e, row); }

// Double column-against-result forms read the column and the literal.
template <uint32_t Op>
int32_t FloatColResult(Element& e, const uint8_t* row) {
  // result1 is not read, so this slot gives the same outcome as the column-against-literal one.
  return num::FloatColLit<Op>(e, row);
}
template <uint32_t Op>
int32_t FloatResultResult(Element& e, const uint8_t* row) {
  // Reads the row and the literal as well, not the two result slots, so the row must be valid
  // here, unlike in the integer result forms.
  return num::FloatColLit<Op>(e, row);
}

// ---- Trace names -----------------------------------------------------------

#define QLB_NAMES(OP)                                           \
  constexpr char kCol##OP##Lit[] = "Col" #OP "Lit";             \
  constexpr char kCol##OP##Col[] = "Col" #OP "Col";             \
  constexpr char kFunc##OP##Lit[] = "Func" #OP "Lit";           \
  constexpr char kCol##OP##Result[] = "Col" #OP "Result";       \
  constexpr char kResult##OP##Result[] = "Result" #OP "Result"; \
  constexpr char kResult##OP##Lit[] = "Result" #OP "Lit";       \
  constexpr char kFloat5##OP[] = "VXO2_TRC_" #OP "Float5";      \
  constexpr char kFixCol##OP##Lit[] = "FixCol" #OP "Lit";       \
  constexpr char kVarCol##OP##Lit[] = "VarCol" #OP "Lit";
// Each use defines nine named arrays, for example "ColEQLit" and "VXO2_TRC_EQFloat5". They have to
// be named objects because a string literal cannot be a template argument, and Twin takes its name
// as one.
QLB_NAMES(EQ)
QLB_NAMES(NE)
QLB_NAMES(LT)
QLB_NAMES(GT)
QLB_NAMES(LE)
QLB_NAMES(GE)
#undef QLB_NAMES
constexpr char kColLILit[] = "ColLILit";
// The names from here on are written by hand, since these operators do not use all nine forms.
constexpr char kColLICol[] = "ColLICol";
constexpr char kFuncLILit[] = "FuncLILit";
constexpr char kFixColLILit[] = "FixColLILit";
constexpr char kVarColLILit[] = "VarColLILit";
constexpr char kColSTRLit[] = "ColSTRLit";
constexpr char kFixColStrLit[] = "FixColStrLit";
constexpr char kVarColStrLit[] = "VarColStrLit";
constexpr char kColREGLit[] = "ColREGLit";
constexpr char kCHGLong[] = "CHGLong";
constexpr char kCHGShort[] = "CHGShort";
constexpr char kCHGFloat[] = "CHGFloat";

// ---- Tables ----------------------------------------------------------------

template <uint32_t Op>
constexpr Table plainCompare() {
  // Value-initialised, so a slot that is not set below, such as 2 or 4, holds a null pointer. Code
  // that calls through a table must not reach such a slot.
  Table t{};
  t[0] = text::FixColLit<Op>;
  t[1] = text::FixColCol<Op>;
  t[3] = text::FuncLit<Op>;
  t[5] = text::VarColLit<Op>;
  t[6] = text::VarColCol<Op>;
  // Numeric slots follow 10 + 5 * width + form, with width 0 for long, 1 for short and 2 for
  // double. The forms run from column-literal (0) to result-literal (4), so short column against
  // result is 10 + 5 + 2 = 17.
  t[10] = num::LongColLit<Op>;
  t[11] = num::LongColCol<Op>;
  t[12] = num::LongColResult<Op>;
  t[13] = num::LongResultResult<Op>;
  t[14] = num::LongResultLit<Op>;
  t[15] = num::ShortColLit<Op>;
  t[16] = num::ShortColCol<Op>;
  t[17] = num::ShortColResult<Op>;
  t[18] = num::ShortResultResult<Op>;
  t[19] = num::ShortResultLit<Op>;
  t[20] = num::FloatColLit<Op>;
  t[21] = num::FloatColCol<Op>;
  t[22] = FloatColResult<Op>;
  t[23] = FloatResultResult<Op>;
  t[24] = num::FloatResultLit<Op>;
  // Locale routines sit 25 slots above their byte counterparts: fixed column against literal is 0
  // and 25, variable column against column is 6 and 31.
  t[25] = loc::Compare<loc::stepFixColLit, Op>;
  t[26] = loc::Compare<loc::stepFixColCol, Op>;
  t[28] = loc::Compare<loc::stepFuncLit, Op>;
  t[30] = loc::Compare<loc::stepVarColLit, Op>;
  t[31] = loc::Compare<loc::stepVarColCol, Op>;
  return t;
}

// All nine names have the same type, so swapping two of them still compiles and merely puts wrong
// names in the trace. ColLit serves slots 0, 5, 10, 15 and 20, while FixColLit and VarColLit name
// the locale slots 25 and 30.
template <uint32_t Op, const char* ColLit, const char* ColCol, const char* FuncLit,
          const char* ColResult, const char* ResultResult, const char* ResultLit,
          const char* Float5, const char* FixColLit, const char* VarColLit>
constexpr Table tracedCompare() {
  Table t{};
  t[0] = Twin<text::FixColLit<Op>, Writer::Fix1, ColLit>;
  t[1] = Twin<text::FixColCol<Op>, Writer::Fix2, ColCol>;
  t[3] = Twin<text::FuncLit<Op>, Writer::Fix4, FuncLit>;
  t[5] = Twin<text::VarColLit<Op>, Writer::Var1, ColLit>;
  t[6] = Twin<text::VarColCol<Op>, Writer::Var2, ColCol>;
  t[10] = Twin<num::LongColLit<Op>, Writer::LongColLit, ColLit>;
  t[11] = Twin<num::LongColCol<Op>, Writer::Num, ColCol>;
  t[12] = Twin<num::LongColResult<Op>, Writer::LongColResult, ColResult>;
  t[13] = Twin<num::LongResultResult<Op>, Writer::LongResultResult, ResultResult>;
  t[14] = Twin<num::LongResultLit<Op>, Writer::LongResultLit, ResultLit>;
  t[15] = Twin<num::ShortColLit<Op>, Writer::ShortColLit, ColLit>;
  t[16] = Twin<num::ShortColCol<Op>, Writer::Num, ColCol>;
  t[17] = Twin<num::ShortColResult<Op>, Writer::ShortColResult, ColResult>;
  t[18] = Twin<num::ShortResultResult<Op>, Writer::ShortResultResult, ResultResult>;
  t[19] = Twin<num::ShortResultLit<Op>, Writer::ShortResultLit, ResultLit>;
  t[20] = Twin<num::FloatColLit<Op>, Writer::FloatColLit, ColLit>;
  t[21] = Twin<num::FloatColCol<Op>, Writer::Num, ColCol>;
  t[22] = Twin<FloatColResult<Op>, Writer::FloatColResult, ColResult>;
  t[23] = Twin<FloatResultResult<Op>, Writer::FloatResultResult, ResultResult>;
  // No writer is used for this slot. It returns kFalse, just as num::FloatResultLit does in the
  // plain table.
  t[24] = NotDefined<Float5>;
  t[25] = Twin<loc::Compare<loc::stepFixColLit, Op>, Writer::Fix1, FixColLit>;
  t[26] = Twin<loc::Compare<loc::stepFixColCol, Op>, Writer::Fix2, ColCol>;
  t[28] = Twin<loc::Compare<loc::stepFuncLit, Op>, Writer::Fix4, FuncLit>;
  t[30] = Twin<loc::Compare<loc::stepVarColLit, Op>, Writer::Var1, VarColLit>;
  t[31] = Twin<loc::Compare<loc::stepVarColCol, Op>, Writer::Var2, ColCol>;
  return t;
}

// Pastes the operator suffix into kOp and into the nine array names, so it works only for
// operators already passed to QLB_NAMES. The arguments must keep the order of tracedCompare's
// template parameters.
#define QLB_TRACED(OP)                                                                   \
  tracedCompare<kOp##OP, kCol##OP##Lit, kCol##OP##Col, kFunc##OP##Lit, kCol##OP##Result, \
                kResult##OP##Result, kResult##OP##Lit, kFloat5##OP, kFixCol##OP##Lit,    \
                kVarCol##OP##Lit>()

constexpr Table kPlainEQ = plainCompare<kOpEQ>();
constexpr Table kPlainNE = plainCompare<kOpNE>();
constexpr Table kPlainLT = plainCompare<kOpLT>();
constexpr Table kPlainGT = plainCompare<kOpGT>();
constexpr Table kPlainLE = plainCompare<kOpLE>();
constexpr Table kPlainGE = plainCompare<kOpGE>();
constexpr Table kTracedEQ = QLB_TRACED(EQ);
constexpr Table kTracedNE = QLB_TRACED(NE);
constexpr Table kTracedLT = QLB_TRACED(LT);
constexpr Table kTracedGT = QLB_TRACED(GT);
constexpr Table kTracedLE = QLB_TRACED(LE);
constexpr Table kTracedGE = QLB_TRACED(GE);
#undef QLB_TRACED

constexpr Table makePlainLike() {
  // LIKE has text and locale forms alone; the numeric slots 10 to 24 stay null.
  Table t{};
  t[0] = match::LikeFixColLit;
  t[1] = match::LikeFixColCol;
  t[3] = match::LikeFuncLit;
  t[5] = match::LikeVarColLit;
  t[6] = match::LikeVarColCol;
  t[25] = loc::LikeFixColLit;
  t[26] = loc::LikeFixColCol;
  t[28] = loc::LikeFuncLit;
  t[30] = loc::LikeVarColLit;
  t[31] = loc::LikeVarColCol;
  return t;
}
constexpr Table makeTracedLike() {
  Table t{};
  t[0] = Twin<match::LikeFixColLit, Writer::Fix1, kColLILit>;
  t[1] = Twin<match::LikeFixColCol, Writer::Fix2, kColLICol>;
  t[3] = Twin<match::LikeFuncLit, Writer::Fix4, kFuncLILit>;
  t[5] = Twin<match::LikeVarColLit, Writer::Var1, kColLILit>;
  t[6] = Twin<match::LikeVarColCol, Writer::Var2, kColLICol>;
  t[25] = Twin<loc::LikeFixColLit, Writer::Fix1, kFixColLILit>;
  t[26] = Twin<loc::LikeFixColCol, Writer::Fix2, kColLICol>;
  t[28] = Twin<loc::LikeFuncLit, Writer::Fix4, kFuncLILit>;
  t[30] = Twin<loc::LikeVarColLit, Writer::Var1, kVarColLILit>;
  t[31] = Twin<loc::LikeVarColCol, Writer::Var2, kColLICol>;
  return t;
}
constexpr Table makePlainStr() {
  // Only column-against-literal slots are filled: fixed and variable columns, each in a byte form
  // and a locale form 25 slots higher.
  Table t{};
  t[0] = match::StrFix;
  t[5] = match::StrVar;
  t[25] = loc::StrFix;
  t[30] = loc::StrVar;
  return t;
}
constexpr Table makeTracedStr() {
  Table t{};
  t[0] = Twin<match::StrFix, Writer::FxStr1, kColSTRLit>;
  t[5] = Twin<match::StrVar, Writer::VrStr1, kColSTRLit>;
  t[25] = Twin<loc::StrFix, Writer::FxStr1, kFixColStrLit>;
  t[30] = Twin<loc::StrVar, Writer::VrStr1, kVarColStrLit>;
  return t;
}
constexpr Table makePlainReg() {
  Table t{};
  // The same routine serves the byte slot and the locale slot, so the choice of slot makes no
  // difference to how the expression is matched.
  t[0] = t[25] = match::RegFix;
  t[5] = t[30] = match::RegVar;
  return t;
}
constexpr Table makeTracedReg() {
  Table t{};
  t[0] = t[25] = RegTwin<match::RegFix, kColREGLit>;
  t[5] = t[30] = RegTwin<match::RegVar, kColREGLit>;
  return t;
}
constexpr Table makePlainChg() {
  Table t{};
  // 10, 15 and 20 are the first slots of the long, short and double groups; the other forms stay
  // null.
  t[10] = ChgLong;
  t[15] = ChgShort;
  t[20] = ChgFloat;
  return t;
}
constexpr Table makeTracedChg() {
  Table t{};
  t[10] = Twin<ChgLong, Writer::ChgNum, kCHGLong>;
  t[15] = Twin<ChgShort, Writer::ChgNum, kCHGShort>;
  t[20] = Twin<ChgFloat, Writer::ChgNum, kCHGFloat>;
  return t;
}

constexpr Table kPlainLike = makePlainLike();
constexpr Table kTracedLike = makeTracedLike();
constexpr Table kPlainStr = makePlainStr();
constexpr Table kTracedStr = makeTracedStr();
constexpr Table kPlainReg = makePlainReg();
constexpr Table kTracedReg = makeTracedReg();
constexpr Table kPlainChg = makePlainChg();
constexpr Table kTracedChg = makeTracedChg();
// One-entry tables. Their count is given as 1 instead of kSlots, so 0 is the only valid index.
constexpr Routine kPlainTrue[1] = {AlwaysTrue};
constexpr Routine kTracedTrue[1] = {TracedTrue};
constexpr Routine kMakeTime[1] = {MakeTimeRoutine};
constexpr Routine kSearch[1] = {Search};

// Keeps a pointer into t, not a copy, so t must have static lifetime. Passing a temporary table
// would leave the pointer dangling.
RoutineTable full(const Table& t) { return RoutineTable{t.data(), kSlots}; }

// Filled by position, so the order must follow the members of RoutineSet; two entries swapped here
// would compile and run the wrong operator. full is an ordinary function, so static initialisers
// in other source files should not rely on these sets being ready.
const RoutineSet kPlain{full(kPlainEQ),  full(kPlainNE),  full(kPlainLT),   full(kPlainGT),
                        full(kPlainLE),  full(kPlainGE),  full(kPlainLike), full(kPlainStr),
                        full(kPlainReg), full(kPlainChg), {kPlainTrue, 1},  {kMakeTime, 1},
                        {kSearch, 1}};
// The time and search entries are the same tables as in kPlain, so choosing the traced set adds no
// entry or exit events around those two.
const RoutineSet kTraced{full(kTracedEQ),  full(kTracedNE),  full(kTracedLT),   full(kTracedGT),
                         full(kTracedLE),  full(kTracedGE),  full(kTracedLike), full(kTracedStr),
                         full(kTracedReg), full(kTracedChg), {kTracedTrue, 1},  {kMakeTime, 1},
                         {kSearch, 1}};

// The traced set serves filters of traced tables while detail trace is on.
const RoutineSet& setFor(const Element& e) {
  // Tested first, so that without detail trace the filter is not touched; with it, e.filter must
  // be set. The choice is made at lookup time, and a table already handed out does not change when
  // trace is switched later.
  if (!sys::traceOn(sys::kDetail)) return kPlain;
  const Filter* f = e.filter;
  if (f->flags & kFilterTraceAll) return kTraced;
  // Tracing a single table also needs its name to match, whereas kFilterTraceAll skips the name
  // test.
  if ((f->flags & kFilterTraceOne) && sameTableName(f->tracedTable, f->tableName)) return kTraced;
  return kPlain;
}

}  // namespace

bool sameTableName(const char* a, const char* b) {
  auto length = [](const char* s) {
    // Looks at 10 characters at most, so a name that fills its field needs no terminator. Trailing
    // blanks are then dropped: "ORDERS    " equals "ORDERS", and a name of blanks equals an empty
    // one.
    size_t n = strnlen(s, 10);
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
  };
  const size_t la = length(a), lb = length(b);
  return la == lb && std::memcmp(a, b, la) == 0;
}

// Both accessors return their set directly, without the trace test in setFor.
const RoutineSet& plainSet() { return kPlain; }
const RoutineSet& tracedSet() { return kTraced; }

int32_t VXO2_SetFilterRoutine(Element& e, int16_t op, RoutineTable& table) {
  // The table is written only for a known operator. On the default path it keeps its old content
  // and 1 is returned, so the caller must check the return value before using it.
  const RoutineSet& set = setFor(e);
  switch (op) {
    case kOpEQ:
      table = set.eq;
      return 0;
    case kOpNE:
      table = set.ne;
      return 0;
    case kOpLT:
      table = set.lt;
      return 0;
    case kOpGT:
      table = set.gt;
      return 0;
    case kOpLE:
      table = set.le;
      return 0;
    case kOpGE:
      table = set.ge;
      return 0;
    case kOpTrue:
      // This table has one entry, unlike those of the compare operators and LIKE, so the slot used
      // with it must be 0.
      table = set.always;
      return 0;
    case kOpLike:
      table = set.like;
      return 0;
    default:
      sys::tracef("Unsupported Record Mode Operator - %d", int(op));
      return 1;
  }
}

int32_t VXO2_SetFunctionRoutine(Element& e, uint32_t function, RoutineTable& table) {
  const RoutineSet& set = setFor(e);
  switch (function) {
    // This function shares the one-entry table of kOpTrue, so its routine returns true without a
    // compare.
    case kFnParma:
      table = set.always;
      return 0;
    case kFnStrScan:
      table = set.str;
      return 0;
    case kFnMkTime:
      table = set.mktime;
      return 0;
    case kFnSearch:
      table = set.search;
      return 0;
    // Both regular-expression functions get one table. The lookup passes on no difference between
    // them, so the routine has to find it in the element.
    case kFnRege:
    case kFnRegeSub:
      table = set.reg;
      return 0;
    // Rate and percent likewise share a table, whose filled slots depend on the column's numeric
    // type and not on the function.
    case kFnChgRate:
    case kFnChgPct:
      table = set.chg;
      return 0;
    default:
      sys::tracef("Unsupported Record Mode FunctionSet - %d", int(function));
      return 1;
  }
}

}  // namespace qlbsieve
