/*
 * Spawns the configured program with "reboot" and folds a failed start, a timeout, a failed wait
 * and the exit code into one number, where 0 means success.
 */
#include "qsvc/system_restart.h"

#include <cerrno>
#include <chrono>
#include <optional>

#include "qfn/spawn.h"

namespace qsvc {

int RequestRestart() {
  qfn::SpawnRequest request;
  request.program = qfn::ReadSetting(kRestartProgram);
  request.argv = {request.program, "reboot"};
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) return child.error;
  int error = 0;
  std::optional<int32_t> code =
      qfn::WaitForExitCodeWithin(child.pid, std::chrono::seconds(kRestartAnswerSeconds), &error);
  if (!code) return ETIMEDOUT;
  // ECHILD keeps a failed wait from reading as 0 when no error was set.
  if (*code < 0) return error != 0 ? error : ECHILD;
  return *code;
}

}  // namespace qsvc
