// The location broker's type lookup as a test scripts it. A program linked with this
// library has its `lb__lookup_type` calls answered from the script, in order, instead of
// by a broker: each answer sets the status, the continuation handle and the entries the
// broker would hand back, and every call keeps the handle it was given.
#pragma once

#include <cstdint>
#include <vector>

#include "qrp/lb.h"

namespace lookup_answers {

struct Answer {
  status__t status = 0;
  uint32_t handle = 0;  // the continuation handle handed back
  std::vector<lb__entry_t> entries;
};

struct Call {
  uuid__t type{};
  uint32_t handle = 0;  // the handle the caller passed in
  uint32_t maximum = 0;
};

// Replaces the script and forgets the calls seen so far.
void Script(std::vector<Answer> answers);
// The calls answered since the last Script; a call past the script's end is answered
// "not registered".
std::vector<Call> Calls();

}  // namespace lookup_answers
