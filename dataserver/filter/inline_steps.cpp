#include "inline_steps.h"

#include "routine_tables.h"

namespace qlbsieve {

namespace {

uint8_t ChooseStep(const Element& e) {
  const RoutineSet& plain = plainSet();
  const RoutineTable byOp[] = {plain.eq, plain.ne, plain.lt, plain.gt, plain.le, plain.ge};
  const bool isUnsigned = e.flags1 & kFlUnsigned;
  for (uint32_t op = kOpEQ; op <= kOpGE; ++op) {
    if (!e.routine || e.routine != byOp[op - kOpEQ].at(e.slot)) continue;
    switch (e.slot) {
      case 0:  // FixColLit
        return StepCode(e.valueLen == 8   ? StepKind::kText8
                        : e.valueLen == 4 ? StepKind::kText4
                                          : StepKind::kText,
                        op);
      case 10:  // LongColLit
        return StepCode(isUnsigned ? StepKind::kULong : StepKind::kLong, op);
      case 15:  // ShortColLit
        return StepCode(isUnsigned ? StepKind::kUShort : StepKind::kShort, op);
      case 20:  // FloatColLit
        return StepCode(StepKind::kFloat, op);
      default:
        return StepCode(StepKind::kRoutine, op);
    }
  }
  return StepCode(StepKind::kRoutine, kOpEQ);
}

}  // namespace

void BuildSteps(Filter& f) {
  f.steps.assign(f.elements.size(), Step{});
  for (size_t i = 0; i < f.elements.size(); ++i) {
    Element& e = f.elements[i];
    Step& s = f.steps[i];
    s.code = ChooseStep(e);
    s.jumpTrue = e.jumpTrue;
    s.jumpFalse = e.jumpFalse;
    s.column = int32_t(e.colOffset + (e.slot == 0 ? e.substrStart : 0));
    s.length = e.valueLen;
    s.literal = e.value2.data;
    s.element = &e;
  }
}

}  // namespace qlbsieve
