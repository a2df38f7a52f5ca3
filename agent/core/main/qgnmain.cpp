// An agent with the framework's built-in tables only: it connects to the monitoring
// server its settings name and runs until SIGINT or SIGTERM.
#include "qfn/program_usage.h"
#include "qgn/agent_main.h"

namespace {

constexpr const char* kUsage =
    "usage: qgnmain    run the agent with the built-in tables until SIGINT or SIGTERM\n"
    "Its settings (the monitoring server's address among them) come from the environment.";

}  // namespace

int main(int argc, char** argv) {
  // The command line is answered before the agent starts: it takes no argument.
  if (int answer = qfn::AnswerNoArguments("qgnmain", argc, argv, kUsage); answer >= 0)
    return answer;
  Novem_ShutdownOnSignals();
  int status = qgnmain(argc, argv);
  return status == 0 ? 0 : 1;
}
