#include "qcltask/run_end.h"

#include "qclcore/prompts.h"
#include "qclcore/step.h"

namespace qcl::task {

std::string MessageFor(int code, const std::vector<MessageEntry>& table,
                       const std::vector<std::string>& texts) {
  if (code == kNoMessage) return "";
  for (const MessageEntry& entry : table) {
    if (entry.code != code) continue;
    if (entry.id == nullptr) return "";
    std::vector<std::string> parameters;
    for (int index : entry.parameters)
      parameters.push_back(index >= 0 && static_cast<size_t>(index) < texts.size() ? texts[index]
                                                                                   : "");
    return qcl::MessageRequest(entry.id, entry.catalogue, parameters);
  }
  return "099E@S";
}

bool LoggedOn() { return getUserAuthorization() != 0; }

int RunCode::Changed(Reply reply, int doneCode, int exceptionCode) {
  switch (reply) {
    case Reply::kEmpty:
      return Fail(doneCode, 0);
    case Reply::kFailed:
      return Fail(kCommunicationFailure, 4);
    case Reply::kTooLong:
      return Fail(kUnusable, 6);
    default:
      return Fail(exceptionCode, 7);
  }
}

int RunCode::QueryFailed(Reply reply, int exceptionCode) {
  switch (reply) {
    case Reply::kFailed:
      return Fail(kCommunicationFailure, 4);
    case Reply::kException:
      return Fail(exceptionCode, 7);
    case Reply::kTooLong:
      return Fail(kUnusable, 6);
    default:
      return 0;
  }
}

}  // namespace qcl::task
