// The location broker's general lookup as a test scripts it. A program linked with this
// library has its `lb__lookup_range` calls answered from the script, in order, instead of
// by a broker, as the type lookup's script does (`scripted_type_lookup.h`).
#pragma once

#include <string>
#include <vector>

#include "scripted_type_lookup.h"

namespace lookup_answers {

struct RangeCall {
  uuid__t object{};
  uuid__t type{};
  uuid__t interface {};
  std::string annotation;  // the field as passed, up to its terminator
  uint32_t locationLength = 0;
  uint32_t handle = 0;  // the handle the caller passed in
  uint32_t maximum = 0;
};

// Replaces the range script and forgets the range calls seen so far.
void ScriptRange(std::vector<Answer> answers);
// The range calls since the last ScriptRange; a call past the script's end is answered
// "not registered".
std::vector<RangeCall> RangeCalls();

}  // namespace lookup_answers
