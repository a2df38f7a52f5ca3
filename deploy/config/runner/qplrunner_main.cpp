// qplrunner: translates between the deploy layer's configuration stream and an agent's
// configuration on this host.
#include <cstdio>

#include "command_line.h"
#include "environment_defaults.h"
#include "qfn/bss1.h"
#include "qfn/program_usage.h"
#include "runner_report.h"
#include "translator.h"

int main(int argc, char** argv) {
  QPLRUNNER_TRACE_DECLARE();
  // A help request is answered on standard output, before anything is read. A wrong
  // command line keeps the program's own usage status (kExitUsage), which its callers
  // know.
  if (argc > 1 && qfn::IsHelpOption(argv[1])) return qfn::PrintUsage(qplrunner::kUsageText);
  BSS1_Main(&argc, argv, "qplrunner");
  if (!qplrunner::HasSwitchShape(argc, argv)) {
    std::fputs(qplrunner::kUsageText, stderr);
    return qplrunner::kExitUsage;
  }
  qplrunner::checkEnvironmentVariables();
  char unknown = 0;
  std::optional<qplrunner::Request> request = qplrunner::ReadRequest(argc, argv, &unknown);
  if (!request) {
    if (unknown)
      std::fprintf(stderr, "Unknown switch: -%c.\n", unknown);
    else
      std::fputs(qplrunner::kUsageText, stderr);
    return qplrunner::kExitUsage;
  }
  if (!request->msn.empty() && !qplrunner::IsSafeMsn(request->msn)) {
    QPLRUNNER_ERROR("Invalid format for MSN: %s.", request->msn.c_str());
    return qplrunner::kExitBadMsn;
  }
  switch (request->mode) {
    case qplrunner::Mode::kGet:
      return qplrunner::doConfigGet(*request);
    case qplrunner::Mode::kPut:
      return qplrunner::doConfigPut(*request);
    case qplrunner::Mode::kRemove:
      return qplrunner::doRemoveInstance(*request);
    case qplrunner::Mode::kInstance:
      return qplrunner::doGetInstance(*request);
    case qplrunner::Mode::kSetMalvo:
      return qplrunner::doSetMalvo(*request);
  }
  return qplrunner::kExitUsage;
}
