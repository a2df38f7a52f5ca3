/*
 * Defines lb__lookup_range so that it plays back a queue of answers and logs its arguments. A test
 * loads the queue with ScriptRange, runs the code that looks up, and reads the log with
 * RangeCalls. Each lookup uses up one answer, and one mutex guards the state that all threads
 * share.
 */
#include "scripted_range_lookup.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "qrp/status.h"

namespace lookup_answers {
namespace {

struct RangeState {
  std::mutex mutex;
  std::deque<Answer> answers;
  std::vector<RangeCall> calls;
};

RangeState& Shared() {
  static RangeState state;
  return state;
}

// A null pointer is logged as the nil UUID, so the log does not tell the two apart.
uuid__t Given(const uuid__t* uuid) { return uuid != nullptr ? *uuid : uuid__nil; }

}  // namespace

void ScriptRange(std::vector<Answer> answers) {
  RangeState& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.answers.assign(answers.begin(), answers.end());
  state.calls.clear();
}

std::vector<RangeCall> RangeCalls() {
  RangeState& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.calls;
}

}  // namespace lookup_answers

// Takes the place of the runtime's definition for the program it is linked into.
extern "C" void lb__lookup_range(const uuid__t* object, const uuid__t* type,
                                 const uuid__t* interface, const char* annotation, const uint8_t*,
                                 uint32_t location_len, uint32_t* handle, uint32_t maximum,
                                 uint32_t* count, lb__entry_t* results, status__t* status) {
  auto& state = lookup_answers::Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Logged before *handle is overwritten, so the entry shows the handle the caller passed in.
  lookup_answers::RangeCall call{
      lookup_answers::Given(object),
      lookup_answers::Given(type),
      lookup_answers::Given(interface),
      annotation != nullptr ? std::string(annotation, strnlen(annotation, 64)) : std::string(),
      location_len,
      *handle,
      maximum};
  state.calls.push_back(call);
  *count = 0;
  // With the queue used up, the call is still logged, the count is 0 and the handle stays
  // unchanged.
  if (state.answers.empty()) {
    *status = QRP1_STC_NOT_REGISTERED;
    return;
  }
  const lookup_answers::Answer answer = state.answers.front();
  state.answers.pop_front();
  *status = answer.status;
  *handle = answer.handle;
  // Five entries against a maximum of 2 deliver two; the other three are gone, as the answer has
  // already left the queue.
  const size_t n = std::min<size_t>(answer.entries.size(), maximum);
  std::copy_n(answer.entries.begin(), n, results);
  *count = static_cast<uint32_t>(n);
}
