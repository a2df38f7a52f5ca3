#include "row_test.h"

#include <array>
#include <utility>

#include "inline_steps.h"

namespace qlbsieve {

namespace {

// The element to go on with after a step's result. Chosen by arithmetic rather than a
// branch: the outcome of a row's compare is not predictable, and a second branch on it
// would pay its misprediction again.
inline int32_t NextIndex(const Step& s, int32_t index, int32_t status) {
  const int32_t isFalse = status != kTrue;
  return index + s.jumpTrue + ((s.jumpFalse - s.jumpTrue) & -isFalse);
}

// The rest of the walk from an element whose routine must be called. Apart from the inline
// walk, so that a row that needs no call costs no saved registers.
[[gnu::noinline]] int32_t WalkWithRoutines(const Step* steps, int32_t count, int32_t index,
                                           const uint8_t* row) {
  int32_t status = kTrue;
  while (index < count) {
    status = RunStep(steps[index], row);
    index = NextIndex(steps[index], index, status);
  }
  return status;
}

// Chains evaluate every compare (all of them read inside the record, and none has an
// effect), so a row's outcomes cost no mispredicted branches. The results are kTrue (0)
// or kFalse (1): an AND fails when any one does, an OR when all do.

// A chain whose steps dispatch on their forms: unrolled, each step's switch is a jump of
// its own, taken the same way on every row.
template <bool And, size_t... I>
int32_t Chain(const Filter& f, const uint8_t* row, std::index_sequence<I...>) {
  const Step* s = f.steps.data();
  if constexpr (And)
    return (RunInline(s[I], row) | ...);
  else
    return (RunInline(s[I], row) & ...);
}
template <bool And, size_t N>
int32_t ChainOf(const Filter& f, const uint8_t* row) {
  return Chain<And>(f, row, std::make_index_sequence<N>{});
}

// A chain made for the forms of its steps: the shape, one form per step.
constexpr int32_t kShapeForms = 5;  // kInt16, kInt32, kDouble, kText4, kText8
static_assert(int(Operand::kText8) - int(Operand::kInt16) + 1 == kShapeForms);
constexpr bool IsShapeForm(Operand o) { return o >= Operand::kInt16 && o <= Operand::kText8; }

template <size_t N>
using Shape = std::array<Operand, N>;

template <bool And, auto S, size_t... I>
int32_t ShapedChain(const Filter& f, const uint8_t* row, std::index_sequence<I...>) {
  const Step* s = f.steps.data();
  if constexpr (And)
    return (steps::Reject<S[I]>(s[I], row) | ...);
  else
    return (steps::Reject<S[I]>(s[I], row) & ...);
}
template <bool And, auto S>
int32_t ShapedChainOf(const Filter& f, const uint8_t* row) {
  return ShapedChain<And, S>(f, row, std::make_index_sequence<S.size()>{});
}

constexpr size_t ShapeCount(size_t n) { return n == 0 ? 1 : kShapeForms * ShapeCount(n - 1); }

// The shape numbered code: the first step's form in the lowest digit.
template <size_t N, size_t Code>
constexpr Shape<N> ShapeOf() {
  Shape<N> shape{};
  size_t code = Code;
  for (size_t i = 0; i < N; ++i, code /= kShapeForms)
    shape[i] = Operand(uint8_t(Operand::kInt16) + code % kShapeForms);
  return shape;
}

template <bool And, size_t N, size_t... Codes>
constexpr std::array<RowTest, ShapeCount(N)> ShapedTests(std::index_sequence<Codes...>) {
  return {{&ShapedChainOf<And, ShapeOf<N, Codes>()>...}};
}
template <bool And, size_t N>
constexpr auto kShapedTests = ShapedTests<And, N>(std::make_index_sequence<ShapeCount(N)>{});

template <bool And>
RowTest ShapedTest(const Filter& f) {
  size_t code = 0;
  for (size_t i = f.steps.size(); i-- > 0;)
    code = code * kShapeForms + (size_t(f.steps[i].operand) - size_t(Operand::kInt16));
  switch (f.steps.size()) {
    case 1:
      return kShapedTests<And, 1>[code];
    case 2:
      return kShapedTests<And, 2>[code];
    default:
      static_assert(kMaxShapedChain == 3);
      return kShapedTests<And, 3>[code];
  }
}

template <bool And>
RowTest ChainTest(const Filter& f) {
  bool shaped = f.steps.size() <= size_t(kMaxShapedChain);
  for (const Step& s : f.steps) shaped = shaped && IsShapeForm(s.operand);
  if (shaped) return ShapedTest<And>(f);
  static constexpr RowTest kChains[kMaxChain] = {ChainOf<And, 1>, ChainOf<And, 2>, ChainOf<And, 3>,
                                                 ChainOf<And, 4>};
  return kChains[f.steps.size() - 1];
}

// How the elements are joined: each one goes on to the next on one result and past the
// end on the other, the same result for every element.
enum class Join { kNone, kAnd, kOr };

Join JoinOf(const Filter& f) {
  const int32_t count = int32_t(f.steps.size());
  bool isAnd = true, isOr = true;
  for (int32_t i = 0; i < count; ++i) {
    const Step& s = f.steps[size_t(i)];
    if (s.operand == Operand::kRoutine) return Join::kNone;
    const bool trueEnds = i + s.jumpTrue >= count, falseEnds = i + s.jumpFalse >= count;
    const bool last = i == count - 1;
    isAnd = isAnd && falseEnds && (last || s.jumpTrue == 1);
    isOr = isOr && trueEnds && (last || s.jumpFalse == 1);
  }
  return isAnd ? Join::kAnd : (isOr ? Join::kOr : Join::kNone);
}

}  // namespace

int32_t WalkSteps(const Filter& f, const uint8_t* row) {
  // Every jump moves forward (checked at compile time), so the walk ends.
  int32_t status = kTrue;
  int32_t index = 0;
  const int32_t count = int32_t(f.steps.size());
  const Step* steps = f.steps.data();
  while (index < count) {
    status = RunInline(steps[index], row);
    if (status == kCallRoutine) return WalkWithRoutines(steps, count, index, row);
    index = NextIndex(steps[index], index, status);
  }
  return status;
}

RowTest ChooseRowTest(const Filter& f) {
  const size_t count = f.steps.size();
  if (count == 0 || count > size_t(kMaxChain)) return WalkSteps;
  switch (JoinOf(f)) {
    case Join::kAnd:
      return ChainTest<true>(f);
    case Join::kOr:
      return ChainTest<false>(f);
    case Join::kNone:
      break;
  }
  return WalkSteps;
}

}  // namespace qlbsieve
