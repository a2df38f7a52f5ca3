// Running one script of the agent's directory to its end or to its deadline.
#pragma once

#include <string>
#include <vector>

namespace vlx_client {

// What a run gave besides an exit status.
enum : int {
  kScriptNotStarted = -1,  // no executable regular file of that name in the script home
  kScriptTimedOut = -2,    // ended at the deadline
};

// Makes the processes that scripts leave behind this process's children when their parent
// ends, so that the ones ended at a deadline are reaped here and leave nothing of the group.
void BecomeSubreaper();

// Runs the script of that name in the script home with the arguments, each one word, in a
// process group of its own, its standard output and error going to the trace. At the
// deadline the group gets SIGTERM, SIGKILL 3 seconds later. The exit status, or one of the
// codes above.
int RunScript(const std::string& script_home, const std::string& name,
              const std::vector<std::string>& arguments, int timeout_seconds);

}  // namespace vlx_client
