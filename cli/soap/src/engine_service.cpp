// The engine as the service "QuendalWebServer": the dispatcher runs ServiceMain, which
// reports its start, runs the engine main on a thread of its own and waits for the stop
// control. Pause and continue are not accepted: suspending the server thread could stop
// it while it holds a lock.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qreg/registry.h"
#include "qsoap/engine.h"
#include "qsvc/service_dispatcher.h"

namespace {

// Guards stop_requested and goes with service_stop; it is not recursive, so Report must not be
// called while it is held.
std::mutex service_lock;
std::condition_variable service_stop;
bool stop_requested = false;
std::atomic<bool> service_running{false};

// Sends one status to the service manager. If that fails, the service can no longer be controlled
// properly, so the failure is treated as a stop request and wakes ServiceMain.
bool Report(uint32_t state, uint32_t win32, uint32_t exitCode, uint32_t checkpoint, uint32_t hint) {
  qsvc::ServiceStatus status;
  status.current_state = state;
  // No control is accepted while the start is pending; in the other states stop and shutdown are.
  status.controls_accepted =
      state == qsvc::kStartPending ? 0 : (qsvc::kAcceptStop | qsvc::kAcceptShutdown);
  // A non-zero exitCode puts 1066 in place of win32, and the code itself travels in
  // service_exit_code.
  status.win32_exit_code = exitCode != 0 ? 1066 : win32;
  status.service_exit_code = exitCode;
  status.checkpoint = checkpoint;
  status.wait_hint = hint;
  const bool reported = qsvc::SetServiceStatus(status);
  if (!reported) {
    std::lock_guard<std::mutex> hold(service_lock);
    stop_requested = true;
    service_stop.notify_all();
  }
  return reported;
}

}  // namespace

namespace wsql {

// Runs on the dispatcher's call and only signals; the actual stop is done by ServiceMain, so the
// handler returns quickly.
void ServiceCtrlHandler(uint32_t control) {
  if (control == qsvc::kControlStop) {
    // Reported before the lock is taken, since Report may take the same lock itself.
    Report(qsvc::kStopPending, 0, 0, 1, 15000);
    std::lock_guard<std::mutex> hold(service_lock);
    stop_requested = true;
    service_stop.notify_all();
    return;
  }
  if (control == qsvc::kControlShutdown) return;
  // Other controls are answered with the running state again.
  Report(qsvc::kRunning, 0, 0, 0, 0);
}

void ServiceMain(int, char**) {
  RAS1_DECLARE("QOP");
  uint32_t error = 0;
  if (!qsvc::RegisterServiceCtrlHandler(WSQL_SERVICE_NAME, &ServiceCtrlHandler, &error)) {
    RAS1_TRACE(RAS1_ERROR, "Error: <%s>, return code=%ld.", "RegisterServiceCtrlHandler",
               static_cast<long>(error));
    return;
  }
  {
    // Clears a request left by an earlier run, which would end this one at once.
    std::lock_guard<std::mutex> hold(service_lock);
    stop_requested = false;
  }
  // The checkpoint rises with each pending report, which is how the service manager sees progress.
  Report(qsvc::kStartPending, 0, 0, 1, 5000);
  Report(qsvc::kStartPending, 0, 0, 2, 1000);
  Report(qsvc::kStartPending, 0, 0, 3, 5000);
  std::thread server([] { startServer(nullptr); });
  service_running = true;
  Report(qsvc::kRunning, 0, 0, 0, 0);
  {
    std::unique_lock<std::mutex> hold(service_lock);
    // The predicate covers a stop that came before this wait as well as spurious wake-ups.
    service_stop.wait(hold, [] { return stop_requested; });
  }
  // The engine's stop ends the hub threads; the engine main then returns.
  stopServer(nullptr);
  // The stopped state is reported only after the engine main has returned, because the process may
  // be ended once it is known.
  server.join();
  service_running = false;
  Report(qsvc::kStopped, 0, 0, 0, 0);
}

// Copies the values below one registry key into the process environment. Returns 0, or 1 if the
// key cannot be opened or closed or a variable cannot be set; variables set before a failure stay
// set.
int PutEnvFromRegistry(const char* first, const char* second, const char* third) {
  RAS1_DECLARE("QOP");
  char path[512];
  std::snprintf(path, sizeof path, "SOFTWARE\\Quendal\\%s\\%s\\%s\\Environment", first, second,
                third);
  RAS1_TRACE(RAS1_DETAIL, "environKey <%s> is used.", path);
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path, QREG_KEY_READ, &key) != QREG_SUCCESS) {
    RAS1_TRACE(RAS1_ERROR, "Error: Unable to open subkey.");
    return 1;
  }
  int count = 0;
  int status = 0;
  for (uint32_t index = 0;; ++index) {
    char name[81] = {}, value[81] = {};
    // One byte less than each array is offered, so the zeroed last byte ends the text. The lengths
    // are set anew each round because the call overwrites them.
    uint32_t nameLength = sizeof name - 1, valueLength = sizeof value - 1, type = 0;
    // Any result but success ends the loop, the normal end of the list included, and leaves status
    // as it was.
    if (QREG_EnumValue(key, index, name, &nameLength, &type, value, &valueLength) != QREG_SUCCESS)
      break;
    // strnlen drops a terminating NUL that the returned length may count, which would otherwise
    // end up inside the assignment.
    const std::string assignment = std::string(name, strnlen(name, nameLength)) + "=" +
                                   std::string(value, strnlen(value, valueLength));
    if (BSS1_PutEnv(assignment.c_str()) != 0) {
      RAS1_TRACE(RAS1_ERROR, "Error: Unable to put env <%s>", assignment.c_str());
      status = 1;
      break;
    }
    RAS1_TRACE(RAS1_DETAIL, "Set Environment <%s>", assignment.c_str());
    ++count;
  }
  RAS1_TRACE(RAS1_DETAIL, "There are %d environment variables set.", count);
  if (QREG_CloseKey(key) != QREG_SUCCESS) {
    RAS1_TRACE(RAS1_ERROR, "Error: Unable to close subkey.");
    status = 1;
  }
  return status;
}

}  // namespace wsql

// Ends the whole process on failure, so a caller that gets control back can rely on the
// environment being set.
int putEnvFromReg(const char* first, const char* second, const char* third) {
  if (wsql::PutEnvFromRegistry(first, second, third) != 0) std::exit(1);
  return 0;
}
