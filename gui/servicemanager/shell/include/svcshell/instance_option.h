// An agent instance made and configured by a child run of the service manager: the instance
// created, its environment path fixed, "svcpanel -ci<CODE><name>" run and waited for, and
// for the message-queuing agent its queue manager file set to the instance's name.
#pragma once

#include <string>

#include "svcbase/config_app.h"

namespace svcshell {

// The lines of a queue manager file with the instance's name: a "SET MANAGER NAME(" line
// becomes exactly that text, the name and ")"; the name inside "MGRNAME(...)" is replaced;
// every other line stays. Each line ends with "\n".
std::string RenameQueueManager(const std::string& text, const std::string& instance);

// An instance name outside the suite's instance-name rule is refused (logged) before it
// names a file or an argument; the child gets it as part of one argument, never through a
// shell.
void OptionCreateInstance(svcbase::CQvrConfigApp& app, const std::string& productCode,
                          const std::string& instance);

}  // namespace svcshell
