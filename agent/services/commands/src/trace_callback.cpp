// The take-action callback of the prefix "trace": changes trace settings at run time.
#include <cstring>

#include "qbscore/qbstr.h"
#include "qfn/ras1.h"
#include "qgn/agent_commands.h"

long QGN_TracingCallback(VexoAutomationCapsule* capsule) {
  RAS1_DECLARE("QGN");
  vexo* request = capsule->Request();
  // Trace changes are commands like any other: the security exit decides first.
  int answer = 0;
  int refused = capsule->AuthorizeCommand(capsule->Command(), nullptr, nullptr, &answer);
  if (refused != 0) {
    request->FinishedAutomationCommand(capsule);
    return refused;
  }
  long result = 0;
  const char* colon = strchr(capsule->Command(), ':');
  if (colon == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Tracing command is NULL, ignoring modification request.");
  } else {
    RAS1_TRACE(RAS1_DETAIL, "Calling TRC1_Command with filter <%s>", colon + 1);
    result = qbstrcmd(colon + 1);
    char error[] = "Error occured in FILTER statement. Please verify syntax.";
    char done[] = "Please verify new trace setting in agent RAS1 log.";
    if (result != 0) {
      RAS1_TRACE(RAS1_ERROR, "RAS1 trace modification failed, error %d, command <%s>",
                 static_cast<int>(result), colon + 1);
      capsule->SetMessage(error);
    } else {
      capsule->SetMessage(done);
    }
    capsule->SetResults(result);
  }
  request->FinishedAutomationCommand(capsule);
  return result;
}
