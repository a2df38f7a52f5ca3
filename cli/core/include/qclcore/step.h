// What the command-line driver and the command plug-ins share: the step function that
// every plug-in exports under its command's name, the message request a finished command
// leaves, and the command-line options of every command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qclcore/connection.h"
#include "qclcore/soap_request.h"  // QCL_REQUEST_LIMIT: the driver's request buffer

// One call of a command. request points to the driver's buffer of QCL_REQUEST_LIMIT bytes
// (a finished command may set the pointer to null); response is the driver's answer to
// what was sent after the previous call, status its send status; *state is set by the
// driver's send; *processed ('Y': finished) and *send ('Y': send the pending statements
// now) start at 'N'. Returns the command's result code.
extern "C" typedef int QCL_StepFunction(int argc, char** argv, char** request, const char* response,
                                        int status, int* state, char* processed, char* send,
                                        QCL_Connection* connection);

namespace qcl {

// "id@letter", then "@count@p1@p2..." when there are parameters, each as
// MessageParameter writes it.
std::string MessageRequest(std::string_view id, char letter,
                           const std::vector<std::string>& parameters = {});
// A parameter as a message request carries it: the driver splits the request at every
// "@", so an "@" of the text (a name, a text the hub returned) is written as the full-width
// "＠" (U+FF20), which shows the same and splits nothing.
std::string MessageParameter(std::string_view text);

// Copies text into the driver's buffer. False, with the buffer emptied, for a text that
// does not fit in QCL_REQUEST_LIMIT bytes with its NUL.
bool LeaveText(char** request, std::string_view text);

// Finishes the run: the message request in the buffer, *processed 'Y'. Returns result.
int Finish(char** request, char* processed, std::string_view message, int result);

// Leaves a statement for the driver (0); one that does not fit the buffer finishes the run
// with "099E@S" and 9 instead.
int LeaveStatement(char** request, char* processed, std::string_view statement);

// The plug-ins of the action, bulk and deploy families set both flags on every call: their
// driver sets them to 'N' once, before the first call, and then keeps what the command
// last gave, so a flag left alone still holds the previous call's value. Each call of such
// a command ends through one of these two.
//
// Finishes the run: the message request in the buffer (nothing to print when it is
// empty), *processed 'Y', *send 'N'. Returns result.
int EndStep(char** request, char* processed, char* send, std::string_view message, int result);
// Leaves one statement for the driver to send now: *processed 'N', *send 'Y', 0. A
// statement that does not fit the buffer is neither sent nor cut: the run ends with
// "099E@S" and overLimitResult.
int SendStep(char** request, char* processed, char* send, std::string_view statement,
             int overLimitResult);

// Whether an entry of the command line is the option: its short form ("-s") or one of its
// long forms ("--situation"), without regard to case. Unused forms are null.
struct OptionName {
  const char* shortForm;
  const char* longForm;
  const char* otherLongForm = nullptr;
};
bool IsOption(const char* entry, const OptionName& option);

// Where a list of option values ends: at an entry beginning with '-', or holding one.
enum class ListEnd { kLeadingHyphen, kAnyHyphen };
// The entries from index first on up to the list's end; *next receives the index after.
std::vector<std::string> OptionValues(int argc, char** argv, int first, ListEnd end, int* next);

}  // namespace qcl
