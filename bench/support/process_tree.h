// The processes under this one: its peers, the doubles they talk to and what those start.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qbench {

// This process and every process under it, each after its parent.
std::vector<pid_t> ProcessTree();

// The numeric entries of a /proc directory (processes, or the threads of one).
std::vector<pid_t> NumberedEntries(const std::string& directory);

// The process's command name, for messages.
std::string ProcessName(pid_t pid);

}  // namespace qbench
