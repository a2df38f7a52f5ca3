// The data provider host: reads the agent definition, then runs the agent framework on
// a thread of its own, as a console program or as a service, until the framework ends.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "gnxhost_host/agent_loader.h"
#include "gnxhost_host/task_library.h"
#include "gnxhost_perfmon/perfmon_globals.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/host_command_line.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_sources/join_source.h"
#include "gnxhost_win_availability/win_availability_list.h"
#include "qfn/bss1.h"
#include "qfn/program_usage.h"
#include "qfn/regular_file.h"
#include "qgn/agent_main.h"
#include "qsvc/service_dispatcher.h"
#include "registry_environment.h"

namespace {

using gnxhost::HostCommandLine;
using gnxhost::HostMode;

// Signalled once the framework has ended; main waits for it.
class StopEvent {
 public:
  void Signal() {
    std::lock_guard<std::mutex> hold(mutex_);
    signalled_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return signalled_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

// The process-wide state of the wrapper, set up by main before any thread starts.
struct Host {
  std::string product, version, instance, service;
  StopEvent stop;
  std::atomic<bool> framework_running{false};
  std::thread service_thread;
  std::thread stop_thread;
  // The service status record, written under its lock.
  std::mutex status_lock;
  // Held through a control's reports, so that the stopped report comes after them.
  std::mutex control_lock;
  qsvc::ServiceStatus status;
  bool has_status_handle = false;
};

// The service main routine and control handler reach the host through this anchor,
// set by main before the dispatcher starts.
Host* g_host = nullptr;

[[noreturn]] void exitWithSystemMessage(uint32_t code) {
  std::printf("%s\n", qsvc::SystemMessage(code).c_str());
  std::fflush(stdout);
  std::exit(static_cast<int>(code));
}

constexpr const char* kUsage =
    "usage: gnxhost TEST            run as a console program until SIGINT or SIGTERM\n"
    "       gnxhost NAME TEST       the same, as the instance NAME\n"
    "       gnxhost                 run as a service under the service control\n"
    "The agent definition is the file AGENT_REF_FILE names.";

// One line on standard error for a definition that cannot be read: the trace alone
// would leave a user who runs the program by hand with no word.
void SayWhyTheDefinitionIsRefused(const char* file) {
  if (file == nullptr || *file == '\0') {
    qfn::Failure("gnxhost", "no agent definition: AGENT_REF_FILE is not set");
    return;
  }
  int fd = qfn::OpenRegularFile(file);
  int error = fd < 0 ? errno : EIO;
  if (fd >= 0) close(fd);
  qfn::Failure("gnxhost", "cannot read the agent definition " + qfn::FileProblem(file, error));
}

// Reads the agent definition named by AGENT_REF_FILE; the process ends with status -1
// when it cannot be read.
void JqPreInit(int argc, char** argv, const HostCommandLine& line) {
  // Before the first setting is read (the trace's among them): the component name chooses
  // the program's environment file.
  BSS1_Main(&argc, argv, "windows_dp");
  GNX_TRACE_FUNCTION();
  if (line.instance) GNX_TRACE_ALWAYS("Got instance name = %s\n", line.instance->c_str());
  gnxhost::setInstanceName(line.instance ? line.instance->c_str() : nullptr);
  // The process locale, kept for every local-code-page conversion from now on.
  if (!gnxhost::UTF8String::initializeProcessLocale())
    GNX_TRACE(gnxhost::trace::kError, "The process locale could not be obtained");
  // Before the agent definition is read, so that its task elements have a library to go
  // to. It lives as long as the process: take-action threads may still use it at exit.
  gnxhost::setTaskLibrary(new gnxhost::TaskLibrary());
  // The first process, service or functionality-test element makes this host's source.
  gnxhost::WinAvailabilityList::install();
  const char* file = BSS1_GetEnv("AGENT_REF_FILE", nullptr);
  GNX_TRACE_ALWAYS("AGENT_REF_FILE = %s\n", file != nullptr ? file : "");
  if (!gnxhost::initFromFile(file)) {
    GNX_TRACE_ALWAYS("ERROR: agent ref loading error\n");
    SayWhyTheDefinitionIsRefused(file);
    std::exit(-1);
  }
  gnxhost::addPerfObjectStatusClass();
  // Event rows of subnode groups carry their subnode's name, and pure events reach the
  // joins that read their group; subnode copies inherit this.
  for (gnxhost::ListCursor c = gnxhost::globalQueryClassList().getClientClassCursor();
       c.hasMoreElements(); c.setToNext())
    if (auto* q = dynamic_cast<gnxhost::ResultsManager*>(
            static_cast<gnxhost::ZJClientClass*>(c.getCurrentElement())))
      q->setNeighbours(&gnxhost::HostNeighbours::instance());
}

void terminateAgent(Host& host) {
  // The framework's own shutdown ends it; nothing is left to stop once it has ended.
  if (host.framework_running) Novem_Shutdown(0);
  host.stop.Signal();
}

// The framework thread runs the framework's main routine until it returns; the service
// thread then signals the stop event.
void serviceThread(Host& host) {
  // The loader reads its settings after this, in the framework thread.
  if (!gnxhost::loadRegistryEnvironment(host.product, host.version, host.instance)) std::exit(1);
  host.framework_running = true;
  std::thread framework([] {
    static char name[] = "jq_agent";
    static char empty[] = "";
    char* argv[] = {name, empty, nullptr};
    qgnmain(1, argv);
  });
  framework.join();
  host.framework_running = false;
  terminateAgent(host);
}

// False, with one line on the standard error stream, when the thread cannot be started.
bool InitService(Host& host) {
  try {
    host.service_thread = std::thread([&host] { serviceThread(host); });
    return true;
  } catch (const std::system_error& error) {
    const char* failed = "_beginthread failed";
    const char* consequence = "cannot start service";
    int number = error.code().value();  // the C runtime's error number
    if (number == EAGAIN)
      std::fprintf(stderr, "InitService: %s too many threads, %s\n", failed, consequence);
    else if (number == EINVAL)
      std::fprintf(stderr, "InitService: %s, invalid arg or stack size, %s\n", failed, consequence);
    else
      std::fprintf(stderr, "InitService: %s RC=%d, %s\n", failed, number, consequence);
    std::fflush(stderr);
    errno = number;
    return false;
  }
}

void reportServiceStatus(Host& host, uint32_t state, uint32_t exit_code, uint32_t checkpoint,
                         uint32_t wait_hint) {
  std::lock_guard<std::mutex> hold(host.status_lock);
  host.status.current_state = state;
  host.status.controls_accepted =
      state == qsvc::kRunning ? qsvc::kAcceptStop | qsvc::kAcceptShutdown : 0;
  host.status.win32_exit_code = exit_code;
  host.status.service_exit_code = 0;
  host.status.checkpoint = checkpoint;
  host.status.wait_hint = wait_hint;
  if (!qsvc::SetServiceStatus(host.status)) exitWithSystemMessage(qsvc::kErrorServiceDoesNotExist);
}

void closeService(Host& host, uint32_t exit_code) {
  std::lock_guard<std::mutex> hold(host.control_lock);
  if (host.has_status_handle) reportServiceStatus(host, qsvc::kStopped, exit_code, 0, 0);
}

void serviceControlHandler(uint32_t control) {
  Host& host = *g_host;
  std::lock_guard<std::mutex> hold(host.control_lock);
  switch (control) {
    case qsvc::kControlStop:
      reportServiceStatus(host, qsvc::kStopPending, 0, 1, 1000);
      if (!host.stop_thread.joinable()) host.stop_thread = std::thread([&host] { terminateAgent(host); });
      reportServiceStatus(host, qsvc::kStopPending, 0, 2, 0);
      break;
    case qsvc::kControlShutdown:
      reportServiceStatus(host, qsvc::kStopped, 0, 0, 0);
      std::_Exit(0);
    default: {
      uint32_t state;
      {
        std::lock_guard<std::mutex> hold(host.status_lock);
        state = host.status.current_state;
      }
      reportServiceStatus(host, state, 0, 0, 0);
    }
  }
}

void serviceMain(int, char**) {
  Host& host = *g_host;
  uint32_t error = 0;
  if (!qsvc::RegisterServiceCtrlHandler(host.service, serviceControlHandler, &error)) {
    closeService(host, error);
    return;
  }
  host.has_status_handle = true;
  reportServiceStatus(host, qsvc::kStartPending, 0, 1, 1000);
  reportServiceStatus(host, qsvc::kStartPending, 0, 2, 5000);
  if (!InitService(host)) {
    closeService(host, static_cast<uint32_t>(errno));
    return;
  }
  reportServiceStatus(host, qsvc::kRunning, 0, 0, 0);
  host.stop.Wait();
  closeService(host, 0);
}

void writeUsage(const char* program) {
  std::fprintf(stderr,
               "use:\n\t%s TEST - To run as a console application for debugging.\n"
               "\t%s - With no arguments to run as a service under the Service Control Manager\n"
               "\nStartServiceCtrlDispatcher being called.\n"
               "This may take several seconds.  Please wait...\n\n",
               program, program);
}

}  // namespace

int main(int argc, char** argv) {
  // The command line is answered before anything starts.
  if (argc > 1 && qfn::IsHelpOption(argv[1])) return qfn::PrintUsage(kUsage);
  HostCommandLine line = gnxhost::parseHostCommandLine(argc, argv);
  if (line.mode == HostMode::kBadMode) {
    // An option is refused as every program refuses one; a mode word of its own keeps the
    // status the host has always ended with for it.
    const std::string word = argv[argc >= 3 ? 2 : 1];
    if (word.size() > 1 && word[0] == '-') return qfn::UnknownOption("gnxhost", word, kUsage);
    qfn::UsageError("gnxhost", word + " is no mode of this program", kUsage);
    return 1;
  }
  JqPreInit(argc, argv, line);
  const gnxhost::ApplicationRecord& record = gnxhost::applicationRecord();
  Host host;
  host.product = record.name;
  host.version = record.version;
  host.instance = line.instance ? *line.instance : "Primary";
  host.service = record.service;

  if (const char* bin = BSS1_GetEnv("GNX_BINPATH", nullptr); bin != nullptr && *bin != '\0') {
    if (chdir(bin) != 0) std::fprintf(stderr, "cannot change to %s\n", bin);
  }

  if (line.mode == HostMode::kBadMode) return 1;
  gnxhost::JqInit();
  switch (line.mode) {
    case HostMode::kBadMode:
      return 1;
    case HostMode::kConsole: {
      // Before any thread starts, so that every thread leaves the two signals to the
      // thread that shuts the framework down.
      Novem_ShutdownOnSignals();
      if (!InitService(host)) {
        closeService(host, static_cast<uint32_t>(errno));
        return 0;
      }
      host.stop.Wait();
      host.service_thread.join();
      gnxhost::JqTerminate(false);
      gnxhost::endRemoteLogons();
      return 0;
    }
    case HostMode::kService: {
      writeUsage(argv[0]);
      g_host = &host;
      uint32_t error = qsvc::StartServiceCtrlDispatcher(host.service, serviceMain);
      if (host.service_thread.joinable()) host.service_thread.join();
      if (host.stop_thread.joinable()) host.stop_thread.join();
      if (error != 0) exitWithSystemMessage(error);
      gnxhost::JqTerminate(false);
      gnxhost::endRemoteLogons();
      return 0;
    }
  }
  return 0;
}
