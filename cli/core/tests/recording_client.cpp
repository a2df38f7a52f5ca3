/*
 * Answers QOP1_HTTPRequest from one static Script and notes its arguments in one static Call. A
 * test calls Reset(), sets Next(), runs the core and then reads Last(); without the reset, the
 * call count and script carry over from the test before.
 */
#include "recording_client.h"

#include <cstdlib>
#include <cstring>

namespace recording {

Call& Last() {
  static Call call;
  return call;
}
Script& Next() {
  static Script script;
  return script;
}
void Reset() {
  Last() = Call{};
  Next() = Script{};
}

}  // namespace recording

extern "C" int QOP1_HTTPRequest(const char* url, const char* body, uint32_t length, char** response,
                                int*, const QOP_HTTPOptions* options) {
  recording::Call& call = recording::Last();
  ++call.calls;
  call.url = url;
  call.body = body;
  call.length = length;
  // Has to be read before the answer overwrites *response below.
  call.responseWasNull = *response == nullptr;
  call.hadOptions = options != nullptr;
  call.requestTimeout = options != nullptr ? options->requestTimeout : 0;
  const char* answer = recording::Next().answer;
  *response = answer != nullptr ? strdup(answer) : nullptr;
  return recording::Next().status;
}
