#include "inline_steps.h"

#include <cmath>
#include <type_traits>

#include "compare_ops.h"
#include "routine_tables.h"
#include "row_test.h"

namespace qlbsieve {

namespace steps {

int32_t RejectText(const Step& s, const uint8_t* row) {
  const int c = s.length <= 0 ? 0 : std::memcmp(row + s.column, s.literal, size_t(s.length));
  const int32_t sign = c < 0 ? -1 : (c > 0 ? 1 : 0);
  switch (s.op) {
    case kOpEQ:
      return test<kOpEQ>(sign);
    case kOpNE:
      return test<kOpNE>(sign);
    case kOpLT:
      return test<kOpLT>(sign);
    case kOpGT:
      return test<kOpGT>(sign);
    case kOpLE:
      return test<kOpLE>(sign);
    default:
      return test<kOpGE>(sign);
  }
}

}  // namespace steps

namespace {

using steps::Key256;

// The operator of a plain compare routine, or 0 when the routine is not one.
uint32_t PlainOperator(const Element& e) {
  const RoutineSet& plain = plainSet();
  const RoutineTable byOp[] = {plain.eq, plain.ne, plain.lt, plain.gt, plain.le, plain.ge};
  for (uint32_t op = kOpEQ; op <= kOpGE; ++op) {
    if (e.routine && e.routine == byOp[op - kOpEQ].at(e.slot)) return op;
  }
  return 0;
}

Operand TextOperand(int32_t length) {
  if (length == 4) return Operand::kText4;
  if (length == 8) return Operand::kText8;
  if (length >= 1 && length <= 2) return Operand::kTextTo2;
  if (length == 3) return Operand::kTextTo4;
  if (length >= 5 && length <= 7) return Operand::kTextTo8;
  if (length >= 9 && length <= 16) return Operand::kTextTo16;
  if (length >= 17 && length <= 32) return Operand::kTextTo32;
  return Operand::kText;
}

Operand ChooseOperand(const Element& e) {
  switch (e.slot) {
    case 0:  // FixColLit
      return TextOperand(e.valueLen);
    case 10:  // LongColLit
      return Operand::kInt32;
    case 15:  // ShortColLit
      return Operand::kInt16;
    case 20:  // FloatColLit
      return Operand::kDouble;
    default:
      return Operand::kRoutine;
  }
}

// Where a text's second load starts: its length less the width of one load.
int32_t TailOffset(Operand operand, int32_t length) {
  switch (operand) {
    case Operand::kTextTo2:
      return length - 1;
    case Operand::kTextTo4:
      return length - 2;
    case Operand::kTextTo8:
      return length - 4;
    case Operand::kTextTo16:
      return length - 8;
    case Operand::kTextTo32:
      return length - 16;
    default:
      return 0;
  }
}

// Every key of the type, all bits set.
template <typename Key>
Key FullKey() {
  if constexpr (std::is_same_v<Key, Key256>)
    return Key256{~steps::Key128(0), ~steps::Key128(0)};
  else
    return ~Key(0);
}
template <typename Key>
Key One() {
  if constexpr (std::is_same_v<Key, Key256>)
    return Key256{0, 1};
  else
    return Key(1);
}

template <typename Key>
void StoreRange(Step& s, Key first, Key last, bool outside) {
  const Key span = last - first;
  std::memcpy(s.range, &first, sizeof first);
  std::memcpy(s.range + sizeof s.range / 2, &span, sizeof span);
  s.outside = outside ? 1 : 0;
}

// A range no key lies outside of, taken from outside: the element never holds.
template <typename Key>
void StoreNever(Step& s) {
  StoreRange<Key>(s, Key{}, FullKey<Key>(), true);
}

// The range of keys for which the operator holds against the literal. LT and GT take
// the keys next to the literal's, not the outside of GE and LE, so that a NaN (whose key
// is beyond the keys of -inf..+inf) lies outside every range but NE's.
template <Operand O>
void SetRange(Step& s, uint32_t op) {
  if constexpr (O != Operand::kText) {
    using Key = steps::KeyOf<O>;
    Key lowest = Key{}, highest = FullKey<Key>();
    if constexpr (O == Operand::kDouble) {
      if (std::isnan(qfn::LoadNative<double>(s.literal))) {
        // Only NE holds, for every row.
        op == kOpNE ? StoreRange<Key>(s, Key{}, FullKey<Key>(), false) : StoreNever<Key>(s);
        return;
      }
      lowest = steps::OrderedDouble(-HUGE_VAL);
      highest = steps::OrderedDouble(HUGE_VAL);
    }
    const Key literal = steps::KeyAt<O>(s, s.literal);
    switch (op) {
      case kOpEQ:
        StoreRange<Key>(s, literal, literal, false);
        break;
      case kOpNE:
        StoreRange<Key>(s, literal, literal, true);
        break;
      case kOpLE:
        StoreRange<Key>(s, lowest, literal, false);
        break;
      case kOpGE:
        StoreRange<Key>(s, literal, highest, false);
        break;
      case kOpLT:
        literal == lowest ? StoreNever<Key>(s)
                          : StoreRange<Key>(s, lowest, literal - One<Key>(), false);
        break;
      case kOpGT:
        literal == highest ? StoreNever<Key>(s)
                           : StoreRange<Key>(s, literal + One<Key>(), highest, false);
        break;
      default:
        break;
    }
  }
}

void SetRange(Step& s, Operand operand, uint32_t op) {
  switch (operand) {
#define QLB_SET_RANGE(O)         \
  case Operand::O:               \
    SetRange<Operand::O>(s, op); \
    break;
    QLB_FOR_EACH_OPERAND(QLB_SET_RANGE)
#undef QLB_SET_RANGE
    case Operand::kRoutine:
      break;
  }
}

}  // namespace

void BuildSteps(Filter& f) {
  f.steps.assign(f.elements.size(), Step{});
  for (size_t i = 0; i < f.elements.size(); ++i) {
    Element& e = f.elements[i];
    Step& s = f.steps[i];
    const uint32_t op = PlainOperator(e);
    const Operand operand = op != 0 ? ChooseOperand(e) : Operand::kRoutine;
    s.operand = operand;
    s.op = uint8_t(op);
    s.jumpTrue = e.jumpTrue;
    s.jumpFalse = e.jumpFalse;
    s.column = int32_t(e.colOffset + (e.slot == 0 ? e.substrStart : 0));
    s.length = e.valueLen;
    s.tail = TailOffset(operand, e.valueLen);
    s.literal = e.value2.data;
    s.element = &e;
    if (e.flags1 & kFlUnsigned) {
      // An unsigned value keeps its bits; a signed one is moved up by half the range.
      s.mask = operand == Operand::kInt16 ? 0xFFFF : 0xFFFFFFFF;
    } else {
      s.flip = uint64_t(1) << 63;
    }
    SetRange(s, operand, op);
  }
  f.rowTest = ChooseRowTest(f);
}

}  // namespace qlbsieve
