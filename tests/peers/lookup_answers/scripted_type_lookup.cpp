#include "scripted_type_lookup.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "qrp/status.h"

namespace lookup_answers {
namespace {

struct State {
  std::mutex mutex;
  std::deque<Answer> answers;
  std::vector<Call> calls;
};

State& Shared() {
  static State state;
  return state;
}

}  // namespace

void Script(std::vector<Answer> answers) {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.answers.assign(answers.begin(), answers.end());
  state.calls.clear();
}

std::vector<Call> Calls() {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.calls;
}

}  // namespace lookup_answers

// Takes the place of the runtime's definition for the program it is linked into.
extern "C" void lb__lookup_type(const uuid__t* type, uint32_t* handle, uint32_t maximum,
                                uint32_t* count, lb__entry_t* results, status__t* status) {
  using lookup_answers::Shared;
  auto& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.calls.push_back({type != nullptr ? *type : uuid__nil, *handle, maximum});
  *count = 0;
  if (state.answers.empty()) {
    *status = QRP1_STC_NOT_REGISTERED;
    return;
  }
  const lookup_answers::Answer answer = state.answers.front();
  state.answers.pop_front();
  *status = answer.status;
  *handle = answer.handle;
  const size_t n = std::min<size_t>(answer.entries.size(), maximum);
  std::copy_n(answer.entries.begin(), n, results);
  *count = static_cast<uint32_t>(n);
}
