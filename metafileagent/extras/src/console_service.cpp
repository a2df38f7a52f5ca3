// The console service: the provider's main thread takes the commands the console I/O
// thread hands over through the communication area, one at a time, until the provider
// stops.
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "console_actions.h"
#include "console_parse.h"
#include "console_reply.h"
#include "extras_trace.h"
#include "qfn/settings.h"
#include "xdpudp/anchor.h"
#include "xdpudp/console_area_hold.h"
#include "xdpudp/console_commands.h"
#include "xdpudp/console_message.h"
#include "xdpudp/console_port.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/storage.h"

namespace {

RAS1_EPB service_trace = {"console_service", __FILE__, "QAVENGINE", 0, 0};

constexpr int kPackagedSolutionIndex = 0;
constexpr int kEnableDPlogIndex = 14;
constexpr int kInstanceNameIndex = 33;
constexpr int kEnableConsoleIndex = 34;
constexpr uint32_t kNoThread = 0xFFFFFFFFu;
constexpr int kLogTableLooks = 3;
// The runtime's setting that its console I/O thread reads as well.
constexpr qfn::TextSetting kConsoleServer{"QAVP_CONSOLE_SERVER", "Y",
                                          "N: no console server is started"};

bool Stopping(const DP_Anchor* anchor) { return anchor->JobTermination != 0; }

// Whether the I/O thread will end without opening the port (and without its ready
// signal): the remote procedure call console, a console server turned off for a
// provider inside another program, or a packaged solution without console commands.
bool ConsoleThreadDeclines(const DP_Anchor* anchor) {
  if (anchor->DCHtransportType == 'R') return true;
  const char* server = qfn::ReadSetting(kConsoleServer, QAV0_GetEnv(kConsoleServer.name, nullptr));
  if (server != nullptr && (server[0] == 'N' || server[0] == 'n') &&
      anchor->DPtype != QAVP_DP_APIS && StandaloneDP == 0)
    return true;
  const char* enabled = QAV0_QueryProductSpec(kEnableConsoleIndex);
  return QAV0_QueryProductSpec(kPackagedSolutionIndex) != nullptr && enabled != nullptr &&
         strcmp(enabled, "N") == 0;
}

int CountUserApplications(DP_Anchor* anchor) {
  int count = 0;
  BSS1_GetLock(&anchor->GlobalApplLock);
  for (ApplicationEntry* a = anchor->pFirstAE; a != nullptr; a = a->pNext)
    if (strcasecmp(a->ApplName, "ZJgent") != 0) ++count;
  BSS1_ReleaseLock(&anchor->GlobalApplLock);
  return count;
}

class ConsoleService {
 public:
  ConsoleService(DP_Anchor* anchor, QAVP_TaskRoutine server) : anchor_(anchor), server_(server) {}
  ConsoleService(const ConsoleService&) = delete;
  ConsoleService& operator=(const ConsoleService&) = delete;

  void Run() {
    area_ = xdpudp::CreateConsoleControlArea();
    if (area_ == nullptr) {
      QAVENGINE_ERROR(service_trace,
                      "*** Unable to allocate Console_Communication_Area for %s DP\n",
                      anchor_->DPtypeName);
      QAVP_ShutdownCleanUp(anchor_, 1);
      anchor_->JobTermination = 1;
      return;
    }
    area_->ConsoleThreadID = kNoThread;
    area_->CurrConCommand = -1;
    area_->CommandStatus = 0;
    xdpudp::PublishConsoleControlArea(anchor_, area_);
    const char* instance = QAV0_QueryProductSpec(kInstanceNameIndex);
    instance_ = instance != nullptr ? instance : "";
    qth::pthread_mutex_lock(&area_->CCAmutex);
    StartIOThread();
    if (WaitUntilReady()) {
      sockets_.Take(area_->ConsoleSocket4, area_->ConsoleSocket6);
      SendStartupMessages();
      Serve();
    }
    End();
  }

 private:
  void StartIOThread() {
    bool rpc = anchor_->DCHtransportType == 'R';
    if (!rpc && anchor_->DCHtransportType != 'I')
      QAVENGINE_ERROR(service_trace,
                      "***** Invalid console transport type %d for %s DP. TCPIP Console interface "
                      "assumed\n",
                      anchor_->DCHtransportType, anchor_->DPtypeName);
    ioThread_ = std::thread([this, rpc] {
      if (rpc)
        QAVP_RPCConsoleSupport(anchor_);
      else
        QAVP_SockConsoleSupport(anchor_);
      qth::pthread_mutex_lock(&area_->CCAmutex);
      ioEnded_ = true;
      qth::pthread_cond_signal(&area_->CCAcondition);
      qth::pthread_mutex_unlock(&area_->CCAmutex);
    });
  }

  // Waits (mutex held) for the I/O thread's port. False when there is none: a port that
  // could not be opened stops the provider; a thread that declined leaves the provider
  // running without console commands until it is stopped.
  bool WaitUntilReady() {
    while (area_->ConsoleThreadID == kNoThread && !ioEnded_)
      QAV0_ConditionTimedWait(&area_->CCAcondition, &area_->CCAmutex, 1);
    if (area_->ConsoleThreadID != kNoThread) return true;
    if (ConsoleThreadDeclines(anchor_)) {
      QAVENGINE_ERROR(service_trace, "Note: no console commands for %s DP\n", anchor_->DPtypeName);
      while (!Stopping(anchor_)) QAV0_ConditionTimedWait(&area_->CCAcondition, &area_->CCAmutex, 1);
      return false;
    }
    QAVENGINE_ERROR(service_trace, "*** Console IO thread initialization unsuccessful\n");
    qth::pthread_mutex_unlock(&area_->CCAmutex);
    QAVP_ShutdownCleanUp(anchor_, 1);
    anchor_->JobTermination = 1;
    qth::pthread_mutex_lock(&area_->CCAmutex);
    return false;
  }

  void Sleep(int seconds) {
    std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }

  void SendStartupMessages() {
    if (Stopping(anchor_) || QAV0_QueryProductSpec(kEnableDPlogIndex) == nullptr ||
        anchor_->CommonProviderMode != 0)
      return;
    for (int look = 0; look < kLogTableLooks && anchor_->dpLogSE == nullptr; ++look) Sleep(1);
    if (anchor_->dpLogSE == nullptr) {
      QAVENGINE_ERROR(service_trace,
                      "Note: Unable to send console startup messages for %s DP because DPLOG "
                      "table not yet initialized\n",
                      anchor_->DPtypeName);
      return;
    }
    if (CountUserApplications(anchor_) == 0) Sleep(2);
    std::string port = std::to_string(ntohs(area_->ConsolePort));
    QAVP_SendDPlogMessage(anchor_, 2, anchor_->DPtypeName, port.c_str(), nullptr, nullptr, nullptr);
    QAVP_SendDPlogMessage(anchor_, 0, anchor_->DPtypeName, nullptr, nullptr, nullptr, nullptr);
  }

  void Serve() {
    while (!Stopping(anchor_)) {
      QAV0_ConditionTimedWait(&area_->CCAcondition, &area_->CCAmutex, 1);
      BSS1_GetLock(&area_->EntryLock);
      if (area_->ConsoleBuffer == nullptr) {
        BSS1_ReleaseLock(&area_->EntryLock);
        continue;
      }
      qavengine::EngineText buffer(area_->ConsoleBuffer);
      area_->ConsoleBuffer = nullptr;
      buffer.get()[kConsoleBufferLength - 1] = '\0';
      qavengine::ConsoleCommand command = qavengine::ParseConsoleCommand(buffer.get());
      qavengine::ConsoleContext context{anchor_, server_, instance_, area_->OrigType,
                                        ntohs(area_->ConsolePort)};
      // The command releases EntryLock once it is dispatched.
      qavengine::ConsoleOutcome outcome = qavengine::RunConsoleCommand(context, command);
      area_->CommandStatus = outcome.code;
      if (outcome.code == qavengine::kNoReply) {
        QAVENGINE_DETAIL(service_trace, "Not sending Console Command reply\n");
        continue;
      }
      QAVP_SendConsoleReply(anchor_, sockets_, buffer.get(), outcome.code, outcome.text.c_str(),
                            outcome.show.get());
    }
  }

  // The I/O thread sees the stop flag and closes the port; then the area goes, once the
  // "DP_CONTROL" requests that hold it have left (they leave when the provider stops).
  void End() {
    qth::pthread_mutex_unlock(&area_->CCAmutex);
    if (ioThread_.joinable()) ioThread_.join();
    xdpudp::WithdrawConsoleControlArea(anchor_, area_);
    xdpudp::ReleaseConsoleControlArea(area_);
    area_ = nullptr;
    QAVENGINE_ERROR(service_trace, "Console command service ended for %s DP\n",
                    anchor_->DPtypeName);
    if (StandaloneDP == 0) {
      std::string text = std::string(anchor_->DPtypeName) + " DP processing completed. Exit!";
      QAV0_JQconsoleMessage("SystemStatus", "Status", text.c_str());
    }
  }

  DP_Anchor* anchor_;
  QAVP_TaskRoutine server_;
  ConsoleControlArea* area_ = nullptr;
  std::string instance_;
  qavengine::ConsoleReplySockets sockets_;
  bool ioEnded_ = false;  // guarded by the area's CCAmutex
  std::thread ioThread_;
};

}  // namespace

void QAVP_ConsoleService(DP_Anchor* anchor, QAVP_TaskRoutine server) {
  if (anchor == nullptr) return;
  ConsoleService service(anchor, server);
  service.Run();
}
