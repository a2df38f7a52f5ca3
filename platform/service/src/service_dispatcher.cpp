// The service dispatcher (see service_dispatcher.h).
#include "qsvc/service_dispatcher.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "procfs/procfs.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qreg/registry.h"

namespace qsvc {
namespace {

// The service's name counts towards this limit, so at most 63 parameters follow it.
constexpr size_t kMaxStartParameters = 64;

// The one dispatcher of the process, as the service control knows one per process.
struct Dispatcher {
  // Guards the three fields below. It is not held while a handler or a registry call runs.
  std::mutex mutex;
  std::string name;
  bool running = false;
  ControlHandlerFunction handler = nullptr;
};

Dispatcher& TheDispatcher() {
  static Dispatcher dispatcher;
  return dispatcher;
}

std::string KeyPath(const std::string& name) { return "SYSTEM\\CurrentControlSet\\Services\\" + name; }

// Separators are refused before the path is built, so the name cannot reach a key below or beside
// its own.
bool KeyExists(const std::string& name) {
  if (name.empty() || name.find_first_of("\\/") != std::string::npos) return false;
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), QREG_KEY_READ, &key) != QREG_SUCCESS)
    return false;
  QREG_CloseKey(key);
  return true;
}

}  // namespace

// Blocks until service_main returns. The service main runs on a thread of its own, while the
// calling thread waits for stop signals and passes them to the registered handler.
uint32_t StartServiceCtrlDispatcher(const std::string& name, ServiceMainFunction service_main) {
  Dispatcher& d = TheDispatcher();
  if (!KeyExists(name)) return kErrorFailedServiceControllerConnect;
  {
    std::lock_guard<std::mutex> hold(d.mutex);
    if (d.running) return kErrorFailedServiceControllerConnect;
    // Set under the same lock as the test above, so of two simultaneous calls only one gets
    // through.
    d.running = true;
    d.name = name;
    d.handler = nullptr;
  }
  // The stop signals wait for this thread; every thread started from here on inherits
  // them blocked.
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, &before);

  // The service main gets the service's name, then the start parameters of this start.
  std::vector<std::string> arguments{name};
  if (const char* parameters = BSS1_GetEnv("QSVC_START_PARAMETERS", nullptr)) {
    // Words are split at white space: for "alpha  beta" the service main gets the name, "alpha"
    // and "beta", with a count of 3.
    std::istringstream words(parameters);
    for (std::string word; words >> word && arguments.size() < kMaxStartParameters;)
      arguments.push_back(word);
  }
  std::atomic<bool> returned{false};
  std::thread main_thread([&] {
    // The pointers refer to the strings in arguments, which stay in place until the join below.
    // The closing null pointer is not part of the count.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    service_main(static_cast<int>(arguments.size()), argv.data());
    returned = true;
  });
  while (!returned) {
    // Each wait ends after 100 ms at the latest, so the return of the service main is noticed
    // without a signal.
    timespec step{0, 100 * 1000 * 1000};
    // The handler runs on this thread. A stop is only a request: the loop goes on until the
    // service main returns.
    if (sigtimedwait(&stops, nullptr, &step) > 0) SendControl(kControlStop);
  }
  main_thread.join();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  std::lock_guard<std::mutex> hold(d.mutex);
  // From here on SetServiceStatus and RegisterServiceCtrlHandler refuse, so the service main has
  // to report its final state before it returns.
  d.running = false;
  d.handler = nullptr;
  return 0;
}

// Succeeds only while the dispatcher runs, and only for the exact name it was started with, case
// included. A later registration replaces the earlier handler; error may be null.
bool RegisterServiceCtrlHandler(const std::string& name, ControlHandlerFunction handler, uint32_t* error) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard<std::mutex> hold(d.mutex);
  if (!d.running || name != d.name) {
    if (error != nullptr) *error = kErrorServiceDoesNotExist;
    return false;
  }
  d.handler = handler;
  return true;
}

bool SetServiceStatus(const ServiceStatus& status) {
  std::string name;
  {
    Dispatcher& d = TheDispatcher();
    std::lock_guard<std::mutex> hold(d.mutex);
    if (!d.running) return false;
    // The name is copied so that the registry writes below run without the lock.
    name = d.name;
  }
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), QREG_KEY_ALL_ACCESS, &key) != QREG_SUCCESS)
    return false;
  const uint32_t pid = static_cast<uint32_t>(getpid());
  std::optional<procfs::ProcessStat> self = procfs::ReadProcessStat(static_cast<int>(pid));
  // Control compares this number, cut to 32 bits in the same way, to tell the recorded process
  // from a later one that got the same id.
  const uint32_t start_ticks = self ? static_cast<uint32_t>(self->start_ticks) : 0;
  const struct {
    const char* value;
    uint32_t number;
  } fields[] = {{"CheckPoint", status.checkpoint},
                {"WaitHint", status.wait_hint},
                {"Win32ExitCode", status.win32_exit_code},
                {"ServiceExitCode", status.service_exit_code},
                {"ControlsAccepted", status.controls_accepted},
                {"StartTicks", start_ticks},
                {"ProcessId", pid},
                {"State", status.current_state}};
  // After a failed write the remaining ones are skipped, so the new state is not stored over an
  // incomplete report.
  bool written = true;
  // The state last, so that a reader that sees it sees the rest of the report.
  for (const auto& field : fields)
    written = written && QREG_SetValue(key, field.value, QREG_DWORD, &field.number, sizeof field.number) == QREG_SUCCESS;
  QREG_CloseKey(key);
  // The registry keeps only the last report; the trace keeps each one, in order.
  RAS1_DECLARE("QSVC");
  RAS1_TRACE(RAS1_DETAIL,
             "Service %s status: state %u, checkpoint %u, wait hint %u, exit code %u\n",
             name.c_str(), status.current_state, status.checkpoint, status.wait_hint,
             status.win32_exit_code);
  return written;
}

void SendControl(uint32_t control) {
  ControlHandlerFunction handler;
  {
    Dispatcher& d = TheDispatcher();
    std::lock_guard<std::mutex> hold(d.mutex);
    // The handler is copied under the lock and called after its release. A handler may report
    // through SetServiceStatus, which takes the same mutex and would deadlock if it were still
    // held.
    handler = d.handler;
  }
  // A control that arrives before a handler is registered is dropped.
  if (handler != nullptr) handler(control);
}

std::string SystemMessage(uint32_t code) {
  switch (code) {
    case kErrorFailedServiceControllerConnect:
      return "The service process could not connect to the service controller.";
    case kErrorServiceDoesNotExist:
      return "The specified service does not exist as an installed service.";
    case 2:
      return "The system cannot find the file specified.";
    case 5:
      return "Access is denied.";
    case 87:
      return "The parameter is incorrect.";
    case 1053:
      return "The service did not respond to the start or control request in a timely fashion.";
    case 1056:
      return "An instance of the service is already running.";
    case 1058:
      return "The service cannot be started, either because it is disabled or because it has no "
             "enabled devices associated with it.";
    case 1062:
      return "The service has not been started.";
    case 1069:
      return "The service did not start due to a logon failure.";
    case 1460:
      return "This operation returned because the timeout period expired.";
    case 1722:
      return "The RPC server is unavailable.";
    default:
      // A code without a case above gives an empty text, so a caller that needs one has to supply
      // its own.
      return "";
  }
}

}  // namespace qsvc
