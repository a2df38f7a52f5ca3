// The end of a run of an action-definition command: the message request of its code.
#pragma once

#include <string>
#include <vector>

#include "qclcore/connection.h"
#include "qclcore/step.h"
#include "qcltask/hub.h"

namespace qcl::task {

// The messages of the failures the commands share, and "no message".
inline constexpr int kNoMessage = -1;
inline constexpr int kCommunicationFailure = 14;
inline constexpr int kUnusable = 99;  // a value or statement that cannot be sent: 099E

// The parameter texts a message may take, by their index in MessageFor's texts.
enum Parameter { kNameText, kHubText, kTypeText, kDetailText, kKeyText };

// One row of a command's message table.
struct MessageEntry {
  int code;
  const char* id;               // null: nothing is shown
  char catalogue;               // 'S' the command's, 'C' the common one
  std::vector<int> parameters;  // indexes into the run's parameter texts
};

// The message request of the code: its entry's id and parameters, "099E@S" for a code
// without an entry, empty for kNoMessage.
std::string MessageFor(int code, const std::vector<MessageEntry>& table,
                       const std::vector<std::string>& texts);

// The login check: whether the driver's logon succeeded.
bool LoggedOn();

// The message code a run has come to; each failing step sets it with its result.
class RunCode {
 public:
  int Fail(int code, int result) {
    code_ = code;
    return result;
  }
  // A change's reply: doneCode and 0 when the hub acknowledged it, else the failure's.
  int Changed(Reply reply, int doneCode, int exceptionCode);
  // A select's failing reply with its code and result; 0 for rows or none.
  int QueryFailed(Reply reply, int exceptionCode);

 protected:
  int code_ = 0;
};

// What the run of every command holds: its command line, the connection and the hub over
// the driver's buffer.
class CommandRun : public RunCode {
 public:
  CommandRun(int argc, char** argv, const QCL_Connection& connection, char** request)
      : argc_(argc), argv_(argv), connection_(connection), hub_(connection, request) {}

 protected:
  int argc_;
  char** argv_;
  const QCL_Connection& connection_;
  Hub hub_;
};

// The one call of a command: its run (constructed from the arguments, then Go and
// FinalMessage) and the end of the step with the run's message request and result.
template <class Run>
int RunOnce(int argc, char** argv, char** request, char* processed, char* send,
            QCL_Connection* connection) {
  Run run(argc, argv, *connection, request);
  const int result = run.Go();
  return qcl::EndStep(request, processed, send, run.FinalMessage(), result);
}

}  // namespace qcl::task

// The step function a command's plug-in exports under the command's name: one RunOnce of
// its run class.
#define QCL_TASK_COMMAND(command, RunClass)                                                \
  extern "C" __attribute__((visibility("default"))) int command(                           \
      int argc, char** argv, char** request, const char* /*response*/, int /*status*/,     \
      int* /*state*/, char* processed, char* send, QCL_Connection* connection) {           \
    return qcl::task::RunOnce<RunClass>(argc, argv, request, processed, send, connection); \
  }
