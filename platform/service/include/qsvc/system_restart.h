// The system's restart, asked for by a configuration that needs one: the system manager's
// reboot command, run from its argument vector, without forcing.
#pragma once

#include "qfn/settings.h"

namespace qsvc {

inline constexpr qfn::TextSetting kRestartProgram{
    "QSVC_REBOOT_PROGRAM", "/usr/bin/systemctl",
    "the program that restarts the system, run with the one word \"reboot\""};

// How long the reboot command may take to answer before its process group is ended.
inline constexpr int kRestartAnswerSeconds = 60;

// Runs kRestartProgram with "reboot" and waits for its answer: 0 when it answered 0, else
// its exit code, the system's error number when it could not start, or ETIMEDOUT.
int RequestRestart();

}  // namespace qsvc
