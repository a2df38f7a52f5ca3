#include "qysware/server.h"

#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "qbscore/qbstr.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qsvc/service_dispatcher.h"
#include "qys/attributes.h"
#include "qys/config.h"
#include "qys/parameters.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qys/timer.h"
#include "qysdb/clock.h"
#include "qysdb/cnx_pool.h"
#include "qysdb/database.h"
#include "qysware/command_line.h"
#include "qysware/export_manager.h"
#include "qysware/exporter_agent.h"
#include "qysware/pop3_client_task.h"
#include "qysware/proxy_event.h"
#include "qysware/rpc_listener.h"
#include "qysware/self_statistics.h"
#include "qysware/trace_store.h"
#include "qysware/work_queue.h"
#include "qysware/yoz_mailer_task.h"

namespace {

constexpr const char* kServiceName = "QUENDAL_EXPORTER";
constexpr size_t kStartNameLimit = 255;
constexpr uint32_t kStorage = 3;
constexpr uint32_t kClosed = 212;
constexpr uint32_t kInitFailed = 75;
// The set-up left because the server was stopped meanwhile; the stopper terminates it.
constexpr uint32_t kStoppedDuringStartUp = 0xFFFFFFFFu;

uint32_t g_serverStatus = 0;
int32_t g_serverGate = 0, g_databaseGate = 0, g_rpcGate = 0;

// A notice posted once, waited for by any number of threads.
class Notice {
 public:
  void post() {
    std::lock_guard<std::mutex> guard(mutex_);
    posted_ = true;
    condition_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    condition_.wait(guard, [this] { return posted_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool posted_ = false;
};

Notice g_terminated;      // terminateServer has run
Notice g_serviceStopped;  // the service reported stopped

// The start-up under way: a stop waits until it has left (its wait for the warehouse ends
// at once), so that nothing the start-up makes or uses is ended beneath it.
struct Startup {
  std::mutex mutex;
  std::condition_variable left;
  bool stopping = false;
  bool running = false;
  JQProxyEvent* event = nullptr;  // the wait for the warehouse, which a stop signals
} g_startup;

std::mutex g_terminateLock;  // one termination at a time
std::atomic<bool> g_interrupted{false};

// The handler's service record: every report after the first two uses it.
std::mutex g_statusLock;
qsvc::ServiceStatus g_handlerStatus{qsvc::kServiceOwnProcess, qsvc::kRunning, 7, 0, 0, 0, 0};

void TraceArguments(int argc, char** argv) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_FLOW, "Exporter called with %d arguments", argc);
  // A one-shot's PASSWORD= reaches the trace masked.
  for (int i = 0; i < argc; ++i)
    RAS1_TRACE(RAS1_FLOW, "Arg[%d] = %s", i, ShownArgument(argv[i]).c_str());
}

// The file name without directory and extension.
std::string ProgramName(const char* path) {
  std::string name = path != nullptr ? path : "";
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

int setupEventLog() {
  if (TheEventLog == nullptr) initEventLog();
  return TheEventLog != nullptr ? 0 : static_cast<int>(kStorage);
}
int setupEnvironment() { return 0; }
int initDOZ() { return 0; }

void InitServerOnce(void* argument) {
  RAS1_DECLARE("QYS");
  const char* startName = static_cast<const char*>(argument);
  if (g_serverStatus == 0 && initEventLog() != 0) g_serverStatus = kInitFailed;
  if (g_serverStatus == 0) g_serverStatus = static_cast<uint32_t>(initGlobalParms(startName));
  if (g_serverStatus == 0 && TheGlobalParms != nullptr && TheGlobalParms->useJDBC()) {
    // The Java database access is not part of this build.
    RAS1_TRACE(RAS1_ERROR, "JDBC is not available: start name \"%s\" is not served", startName);
    std::fprintf(stderr, "JDBC is not available in this build: \"%s\" cannot be served\n",
                 startName);
    g_serverStatus = JQX_InitJVMError;
  }
  if (g_serverStatus == 0) g_serverStatus = static_cast<uint32_t>(InitializeAttributes());
  if (g_serverStatus == 0 && initTimerMgr() != 0) g_serverStatus = kInitFailed;
  if (g_serverStatus == 0) g_serverStatus = static_cast<uint32_t>(initWorkQueue(&runExportThread));
  if (g_serverStatus == 0) g_serverStatus = static_cast<uint32_t>(initConfigurationMgr());
  if (g_serverStatus == 0) g_serverStatus = static_cast<uint32_t>(initCnxPool());
  if (g_serverStatus == 0) g_serverStatus = static_cast<uint32_t>(initRevOduZud());
  if (g_serverStatus == 0) g_serverStatus = static_cast<uint32_t>(initAgent());
  if (g_serverStatus == 0) g_serverStatus = static_cast<uint32_t>(initYOZEMailerTask());
  if (g_serverStatus == 0) g_serverStatus = static_cast<uint32_t>(initPOP3ClientTask());
}

void InitDatabaseOnce(void*) {
  if (g_serverStatus == 0) g_serverStatus = static_cast<uint32_t>(initDBCBase());
  // The data source the database object connects to: the registry's, else the setting's.
  const char* given = TheGlobalParms != nullptr ? TheGlobalParms->getDataSourceName() : nullptr;
  std::string source = given != nullptr ? given : "";
  if (TheDBCBase != nullptr) {
    // The mailbox client's pass may be initialising the database object on its own thread
    // already (it does not wait for the start-up): its parameters change under that lock.
    TheDBCBase->acquireInitDbLock();
    TheDBCBase->initInstance();
    if (*TheDBCBase->getDatasourceName() != '\0') source = TheDBCBase->getDatasourceName();
    TheDBCBase->releaseInitDbLock();
  }
  std::printf("Using Datasource:     \"%s\"\n", source.c_str());
  std::fflush(stdout);
}

void InitRPCServerOnce(void*) {
  if (g_serverStatus == 0) g_serverStatus = static_cast<uint32_t>(initRPC());
  // The stop signals reach interruptHandler through the console server's signal thread.
}

// False when the server is being stopped already: the start-up does not begin. The event
// is the one its wait for the warehouse waits on.
bool EnterStartup(JQProxyEvent* event) {
  std::lock_guard<std::mutex> guard(g_startup.mutex);
  if (g_startup.stopping) return false;
  g_startup.running = true;
  g_startup.event = event;
  return true;
}

bool StartupStopping() {
  std::lock_guard<std::mutex> guard(g_startup.mutex);
  return g_startup.stopping;
}

void LeaveStartup() {
  std::lock_guard<std::mutex> guard(g_startup.mutex);
  g_startup.running = false;
  g_startup.event = nullptr;
  g_startup.left.notify_all();
}

// The wait for a working warehouse; true when a stop ended it.
bool WaitForDatabase(JQProxyEvent* event, uint32_t* rc) {
  RAS1_DECLARE("QYS");
  if (StartupStopping()) return true;
  bool stopped = false;
  int32_t minutes = TheGlobalParms != nullptr ? TheGlobalParms->getCnxWait() : 10;
  bool enabled =
      TheGlobalParms != nullptr && (TheGlobalParms->getEnvFlags() & QYS_ENV_CNX_WAIT_ENABLE);
  for (uint32_t status = kClosed; status != 0;) {
    status = testDatabaseConnection();
    if (status == 0) break;
    if (status == kStorage) {
      RAS1_TRACE(RAS1_ALL, "A Memory problem happened during the database initialization.");
      *rc = kStorage;
      break;
    }
    time_t deadline = JQProxyNow() + static_cast<time_t>(minutes) * 60;
    if (enabled) {
      RAS1_TRACE(RAS1_ERROR, "A retry will be attempted in %d minute(s). ", minutes);
      RAS1_TRACE(RAS1_ERROR,
                 "Please check the troubleshooting guide for any error not described above.");
      errno = static_cast<int>(event->waitUntil(deadline));
      RAS1_TRACE(RAS1_DETAIL, "VEM_TimedWaitForEvent exited .");
    }
    if (StartupStopping()) {
      stopped = true;
      break;
    }
  }
  return stopped || StartupStopping();
}

// Ends the wait of a start-up under way for the warehouse, waits until the start-up has
// left, and keeps any later one from beginning.
void StopStartup() {
  std::unique_lock<std::mutex> guard(g_startup.mutex);
  g_startup.stopping = true;
  if (g_startup.event != nullptr) g_startup.event->signal(1);
  g_startup.left.wait(guard, [] { return !g_startup.running; });
}

bool Report(uint32_t state, uint32_t controls) {
  qsvc::ServiceStatus status{qsvc::kServiceOwnProcess, state, controls, 0, 0, 0, 0};
  return qsvc::SetServiceStatus(status);
}

// Runs interruptHandler on the first stop signal; ends when the console server closes.
void WatchStopSignals(const sigset_t* stops, const std::atomic<bool>* closing) {
  while (!closing->load()) {
    timespec step{0, 100 * 1000 * 1000};
    if (sigtimedwait(stops, nullptr, &step) > 0) {
      interruptHandler();
      return;
    }
  }
}

int RunConsoleServer(const std::string& program) {
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  // Before any thread starts, so that every thread leaves the signals to the watcher.
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  std::atomic<bool> closing{false};
  std::thread watcher(&WatchStopSignals, &stops, &closing);
  uint32_t rc = setupExportServer(program.c_str());
  if (rc == 0 || rc == kStoppedDuringStartUp) g_terminated.wait();
  closing = true;
  watcher.join();
  if (g_interrupted.load()) std::exit(3);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return static_cast<int>(rc);
}

}  // namespace

uint32_t CurrentServerStatus() { return g_serverStatus; }

uint32_t initServer(const char* startName) {
  BSS1_InitializeOnce(&g_serverGate, &InitServerOnce, const_cast<char*>(startName), __FILE__,
                      __LINE__);
  return g_serverStatus;
}

uint32_t initDatabase() {
  BSS1_InitializeOnce(&g_databaseGate, &InitDatabaseOnce, nullptr, __FILE__, __LINE__);
  return g_serverStatus;
}

uint32_t initRPCServer() {
  BSS1_InitializeOnce(&g_rpcGate, &InitRPCServerOnce, nullptr, __FILE__, __LINE__);
  return g_serverStatus;
}

uint32_t testDatabaseConnection() {
  RAS1_DECLARE("QYS");
  if (TheCnxPool == nullptr || TheDBCBase == nullptr) return 0;
  JQCnxBase* cnx = TheCnxPool->getCnx();
  if (cnx == nullptr) return 0;
  uint32_t status = TheDBCBase->initializeDatabase(cnx);
  if (status != 0) {
    static const char* kText = "testDatabaseConnection failed";
    RAS1_TRACE(RAS1_ALL, "%s", kText);
    if (TheEventLog != nullptr) TheEventLog->reportEvent(11, 3, 1, &kText);
  }
  if (TheDBCBase->releaseCnx(cnx) != 0) RAS1_TRACE(RAS1_ALL, "release connection failed");
  return status;
}

namespace {

// The steps of the start-up; after a stop only the steps under way end.
uint32_t StartServer(const char* startName, JQProxyEvent* event) {
  RAS1_DECLARE("QYS");
  uint32_t rc = initServer(startName);
  if (rc == 0 && !StartupStopping() && initDatabase() == 0) {
    const JQGlobalParameters* parms = TheGlobalParms;
    if (parms != nullptr && (parms->getEnvFlags() & QYS_ENV_YOZEMAIL)) {
      RAS1_TRACE(RAS1_ALL, "YOZ EMail Mode");
    } else if (parms != nullptr && parms->isPop3Client()) {
      RAS1_TRACE(RAS1_ALL, "POP3 Client Mode");
    } else if (WaitForDatabase(event, &rc)) {
      return kStoppedDuringStartUp;
    }
    if (StartupStopping()) return kStoppedDuringStartUp;
    if (initRPCServer() != 0) RAS1_TRACE(RAS1_ERROR, "error when initializing RPC Server");
  }
  // The stopper terminates what was made.
  return StartupStopping() ? kStoppedDuringStartUp : rc;
}

}  // namespace

uint32_t setupExportServer(const char* startName) {
  RAS1_DECLARE("QYS");
  if (startName == nullptr) startName = "";
  if (std::strlen(startName) > kStartNameLimit) {
    RAS1_TRACE(RAS1_ERROR, "Start name of %zu characters refused: at most %zu",
               std::strlen(startName), kStartNameLimit);
    return JQX_InvalidParameter;
  }
  JQProxyEvent privateEvent;
  if (!EnterStartup(&privateEvent)) return kStoppedDuringStartUp;
  uint32_t rc = StartServer(startName, &privateEvent);
  LeaveStartup();
  if (rc != 0 && rc != kStoppedDuringStartUp) terminateServer();
  return rc;
}

void terminateServer() {
  StopStartup();
  std::lock_guard<std::mutex> guard(g_terminateLock);
  // The Java database access is not part of this build: nothing to end for it.
  termYOZEMailerTask();
  termPOP3ClientTask();
  WQ_Delete();
  termAgent();
  termTimerMgr();
  termConfigurationMgr();
  termRPC();
  termEventLog();
  termCnxPool();
  termDBCBase();
  termRevOduZud();
  termGlobalParms();
  g_terminated.post();
}

void interruptHandler() {
  g_interrupted = true;
  terminateServer();
}

void serviceHandler(uint32_t control) {
  RAS1_DECLARE("QYS");
  uint32_t state;
  switch (control) {
    case qsvc::kControlStop:
    case qsvc::kControlShutdown: {
      RAS1_TRACE(RAS1_ALL, "Stopping Service");
      {
        std::lock_guard<std::mutex> guard(g_statusLock);
        g_handlerStatus.current_state = qsvc::kStopPending;
        if (!qsvc::SetServiceStatus(g_handlerStatus)) {
          RAS1_TRACE(RAS1_ALL, "Stop Pending SetServiceStatus error %d\n", errno);
          return;
        }
      }
      terminateServer();
      {
        std::lock_guard<std::mutex> guard(g_statusLock);
        g_handlerStatus.current_state = qsvc::kStopped;
        if (!qsvc::SetServiceStatus(g_handlerStatus))
          RAS1_TRACE(RAS1_ALL, "Service Stopped SetServiceStatus error %d\n", errno);
      }
      RAS1_TRACE(RAS1_ALL, "Service Stopped");
      g_serviceStopped.post();
      return;
    }
    case 2:
      state = 7;
      RAS1_TRACE(RAS1_ALL, "Service Paused");
      break;
    case 3:
      state = qsvc::kRunning;
      RAS1_TRACE(RAS1_ALL, "Service Continued");
      break;
    case qsvc::kControlInterrogate:
      state = qsvc::kRunning;
      RAS1_TRACE(RAS1_DETAIL, "Service Interrogated!");
      break;
    default:
      state = qsvc::kRunning;
      RAS1_TRACE(RAS1_ALL, "Unrecognized opcode %ld\n", static_cast<long>(control));
      break;
  }
  std::lock_guard<std::mutex> guard(g_statusLock);
  g_handlerStatus.current_state = state;
  if (!qsvc::SetServiceStatus(g_handlerStatus))
    RAS1_TRACE(RAS1_ALL, "SetServiceStatus error %ld\n", static_cast<long>(errno));
}

void serviceMain(int argc, char** argv) {
  RAS1_DECLARE("QYS");
  std::string traceFile = "qysxport.trc";
  std::string startName;
  TraceArguments(argc, argv);
  if (argc >= 1) startName = argc >= 2 ? argv[1] : argv[0];
  setupEventLog();
  if (argc >= 2 && strcasecmp(argv[1], "TRACE") == 0) {
    if (argc >= 3) traceFile = argv[2];
    if (StartTraceFileStore(traceFile)) {
      if (qbstrcmd("ADD FILTER UNIT=qys CLASS=ALL") == 0)
        qbstrcmd("ADD FILTER UNIT=qgn CLASS=STATE");
    }
  }
  setupEnvironment();
  uint32_t error = 0;
  if (!qsvc::RegisterServiceCtrlHandler(kServiceName, &serviceHandler, &error)) {
    RAS1_TRACE(RAS1_ALL, "Service Handler Not Registered - %d", static_cast<int>(error));
    return;
  }
  RAS1_TRACE(RAS1_ALL, "Service Handler Registered");
  Report(qsvc::kStartPending, 5);
  initDOZ();
  if (Report(qsvc::kRunning, 5))
    RAS1_TRACE(RAS1_ALL, "Service Status Set to %d", static_cast<int>(qsvc::kRunning));
  else
    RAS1_TRACE(RAS1_ALL, "Unable to Set Service Status - %d", errno);
  uint32_t rc = setupExportServer(startName.c_str());
  if (rc != 0 && rc != kStoppedDuringStartUp)
    RAS1_TRACE(RAS1_ALL, "Unable to setup the Export Server");
  // The process serves until the service is stopped, as the dispatcher's caller expects.
  g_serviceStopped.wait();
}

uint32_t setupSystemService() {
  RAS1_DECLARE("QYS");
  uint32_t error = qsvc::StartServiceCtrlDispatcher(kServiceName, &serviceMain);
  if (error == 0)
    RAS1_TRACE(RAS1_ALL, "Service Dispatcher Called");
  else
    RAS1_TRACE(RAS1_ALL, "Service Dispatcher Not Called - %d", static_cast<int>(error));
  return error;
}

extern "C" int QYS_ExportCommand(int argc, char** argv) {
  TraceArguments(argc, argv);
  std::string program = argc >= 1 ? ProgramName(argv[0]) : "";
  if (argc < 2) return static_cast<int>(setupSystemService());
  // The program's name fixes the process kind when the global parameters are made, and
  // the parameter set below would otherwise make them without one.
  initGlobalParms(program.c_str());
  JQExporterParameters parameters;
  int target = 0, mode = 0;
  JQXCode status = parameters.parseCommandLineParms(argc, argv, &target, &mode);
  if (status != 0) {
    std::printf("Command Syntax Error\n");
    displaySyntax();
    return static_cast<int>(status);
  }
  if (target == 5 || mode == 5) return RunConsoleServer(program);
  int result = QYSRunOneShotExport(&parameters, target);
  std::fflush(stdout);
  return result;
}
