// The provider environment: the shared tasks of a data provider, started in order, and
// the test that no other provider of the type runs on this system.
#include "xdpudp/provider_environment.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "runtime_settings.h"
#include "runtime_trace.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/automation_server.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/file_management_block.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/local_host.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/scheduler.h"
#include "xdpudp/script_management_block.h"
#include "xdpudp/startup.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB environment_trace = {"provider_environment", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr const char* kEngineVersion = "QAV622 8/14/09";
constexpr int kPackagedSolutionIndex = 0;
constexpr int kProductNameIndex = 3;
constexpr int kPortOffsetIndex = 22;
constexpr int kInstanceNameIndex = 33;
constexpr int kAutomationServerIndex = 48;
constexpr int kConsolePortBase = 7700;
constexpr int kAlreadyRunningMessage = 89;
// How long the metafile server has to answer its creator.
constexpr int64_t kMetaServerAnswerMs = 5000;

std::atomic<const char*> geo_location{nullptr};

const char* Text(const char* text) { return text != nullptr ? text : ""; }

BSS1_Time DeadlineAfter(int64_t milliseconds) {
  BSS1_Time deadline{};
  BSS1_GetTime(&deadline);
  int64_t nanoseconds = deadline.nanoseconds + (milliseconds % 1000) * 1000000;
  deadline.seconds += static_cast<int32_t>(milliseconds / 1000 + nanoseconds / 1000000000);
  deadline.nanoseconds = static_cast<uint32_t>(nanoseconds % 1000000000);
  return deadline;
}

}  // namespace

// The task signals once, when it has started or failed to: a start that went well goes on
// at that signal, without waiting out the answer time.
bool xdpudp::StartMetafileServer(DP_Anchor* anchor, const char* argument) {
  ProcessEntry* task = nullptr;
  if (QAVP_CreateProcess(anchor, -1, const_cast<char*>(argument), QAVP_MetaServerTask, 1, &task) ==
      0) {
    RUNTIME_ERROR(environment_trace, "***** Metafile server process startup failed\n");
    return false;
  }
  // The task's mutex is held since its creation: its answer cannot be missed.
  BSS1_Time deadline = DeadlineAfter(kMetaServerAnswerMs);
  qth::pthread_cond_timedwait(&task->TaskCondition, &task->TaskMutex, &deadline);
  bool failed = task->ThreadControl == 1;
  qth::pthread_mutex_unlock(&task->TaskMutex);
  if (failed) {
    QAVP_ReleaseProcessResources(anchor, task);
    RUNTIME_ERROR(environment_trace, "***** Metafile Server task startup failed\n");
    return false;
  }
  std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return true;
}

namespace {

bool MetafileServerWanted(const DP_Anchor* anchor) {
  if (QAV0_QueryProductSpec(kPackagedSolutionIndex) != nullptr) return false;
  if (anchor->DPtype == QAVP_DP_POST || anchor->DPtype == QAVP_DP_HTTP) return false;
  return xdpudp::ReadRuntimeSetting(xdpudp::settings::kMetaServer) != nullptr;
}

void AutoloadApplications(DP_Anchor* anchor) {
  if (anchor->CommonProviderMode != 0) return;
  int type = anchor->DPtype;
  if (type == QAVP_DP_SNMP || type == QAVP_DP_POST || type == QAVP_DP_HTTP) return;
  if (QAVP_ProcessStartUpConfig(anchor) != 0) return;
  if (QAV0_QueryProductSpec(kInstanceNameIndex) != nullptr) return;
  bool packagedType =
      type == QAVP_DP_FILE || type == QAVP_DP_ODBC || type == QAVP_DP_SCRP || type == QAVP_DP_SOCK;
  if (QAV0_QueryProductSpec(kPackagedSolutionIndex) != nullptr && packagedType)
    RUNTIME_ERROR(environment_trace,
                  "Note: Bypassing application autoload for packaged solution using %s DP\n",
                  anchor->DPtypeName);
  else
    QAVP_DoApplicationAutoLoad(anchor);
}

// 1 when the automation server runs or is not wanted, 0 when it is wanted but cannot run.
int StartAutomationServer(DP_Anchor* anchor, bool wanted) {
  if (!wanted) {
    if (QAV0_UpdateProductSpec(kAutomationServerIndex, "N") == 0)
      RUNTIME_ERROR(environment_trace, "Error: Unable to set Automation Server value to <%s>\n",
                    "N");
    RUNTIME_ERROR(environment_trace, "Automation Server is not initialized for %s DP\n",
                  anchor->DPtypeName);
    return 1;
  }
  if (xdpudp::StartAutomationServer(anchor)) return 1;
  RUNTIME_ERROR(environment_trace, "***** Automation Server process startup failed\n");
  return 0;
}

}  // namespace

namespace xdpudp {

int ConsolePort(int dpType, const char* portOffset, int64_t consolePortSetting) {
  int base = kConsolePortBase + ProductPortOffset(portOffset);
  if (consolePortSetting > 0) base = static_cast<int>(consolePortSetting);
  return base + dpType;
}

const char* GeoLocation() { return geo_location.load(); }

}  // namespace xdpudp

int QAVP_CheckDPalreadyActive(DP_Anchor* anchor) {
  if (anchor->CommonProviderMode != 0) return 0;
  if (anchor->DCHtransportType == 'R') return 1;
  int port = xdpudp::ConsolePort(anchor->DPtype, QAV0_QueryProductSpec(kPortOffsetIndex),
                                 xdpudp::ReadRuntimeSetting(xdpudp::settings::kConsolePort));
  sockaddr_storage local{};
  int error = 0;
  // Without address reuse, so that a second bind of the port fails.
  int sock = QAV0_OpenLocalSocket(QAV0_UseDefaultIPfamily(), SOCK_DGRAM,
                                  htons(static_cast<uint16_t>(port)),
                                  reinterpret_cast<sockaddr*>(&local), 1, &error, 0);
  if (sock >= 0) {
    close(sock);
    return 0;
  }
  if (error == EADDRINUSE) {
    RUNTIME_ERROR(environment_trace,
                  "***** Same type DP <%s> already running on this system, errno: %d\n",
                  anchor->DPtypeName, error);
    QAVP_DisplayValidationMessage(kAlreadyRunningMessage, nullptr);
  } else {
    RUNTIME_ERROR(environment_trace,
                  "***** %s DP console port %d unavailable, DP startup cannot continue, errno: "
                  "%d\n",
                  anchor->DPtypeName, port, error);
  }
  return 1;
}

int QAVP_StartDataProviderEnvironment(DP_Anchor* anchor) {
  using namespace xdpudp::settings;
  bool automationWanted = !xdpudp::SettingBeginsWith(kAutomationServer, 'N');
  geo_location = xdpudp::ReadRuntimeSetting(kGeoLocation);
  if (QAV0_InitializeProductSpec("", anchor->CommonProviderMode) == 0) {
    RUNTIME_ERROR(environment_trace, "*****Product profile initialization unsuccessful\n");
    return 0;
  }
  RUNTIME_ERROR(environment_trace, "-----> %s DP type %s product %s <-----\n", kEngineVersion,
                anchor->DPtypeName, Text(QAV0_QueryProductSpec(kProductNameIndex)));
  anchor->DCHtransportType = QAVP_ValidateTransportType(xdpudp::ReadRuntimeSetting(kTransport));
  // Of the types that reach here, the database provider prepares nothing.
  if (anchor->DPtype == QAVP_DP_FILE || anchor->DPtype == QAVP_DP_APIS ||
      anchor->DPtype == QAVP_DP_ASFS)
    QAVP_InitializeFileMB(anchor);
  // The script block comes before the metafiles load, whose script sources start their
  // servers.
  if (anchor->DPtype == QAVP_DP_SCRP || anchor->DPtype == QAVP_DP_ASFS)
    QAVP_InitializeScriptMB(anchor);
  if (QAVP_CheckDPalreadyActive(anchor) != 0) return 0;
  if (!xdpudp::StartCollectorLink(anchor)) {
    RUNTIME_ERROR(environment_trace, "***** DCH client process startup failed\n");
    return 0;
  }
  if (QAVP_CreateProcess(anchor, -1, nullptr, QAVP_TaskPeriodical, 0, nullptr) == 0) {
    RUNTIME_ERROR(environment_trace, "***** Background activity scan process startup failed\n");
    return 0;
  }
  if (!xdpudp::StartProviderLog(anchor)) return 0;
  // The HTTP provider's own application, once the link is up.
  if (anchor->DPtype == QAVP_DP_HTTP) {
    if (const auto define = QAVP_RuntimeServicesTable().DefineHTTPapplication; define != nullptr)
      define(anchor);
  }
  if (MetafileServerWanted(anchor))
    xdpudp::StartMetafileServer(anchor, xdpudp::ReadRuntimeSetting(kMetaServer));
  AutoloadApplications(anchor);
  return StartAutomationServer(anchor, automationWanted);
}
