// Start-up of a data provider: the anchor completed from the settings, and the provider
// thread that builds it, makes it the main anchor and starts the provider's servers.
#include "xdpudp/startup.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime_settings.h"
#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/files.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/metafile_directory.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_environment.h"
#include "xdpudp/provider_servers.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/standalone_provider.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB startup_trace = {"startup", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kInstanceNameLimit = 20;
constexpr int kInstanceNameIndex = 33;  // INSTANCE_NAME of the product profile

// The instance name of the product profile; false when it is too long to keep.
bool ReadInstanceName(char (&name)[kInstanceNameLimit + 1]) {
  name[0] = '\0';
  const char* value = QAV0_QueryProductSpec(kInstanceNameIndex);
  if (value == nullptr || value[0] == '\0') return true;
  if (strlen(value) > kInstanceNameLimit) {
    RUNTIME_ERROR(startup_trace,
                  "*****Instance name <%s> is longer than %d characters, start-up refused\n", value,
                  static_cast<int>(kInstanceNameLimit));
    return false;
  }
  RUNTIME_ERROR(startup_trace, "Instance <%s> is being started", value);
  strcpy(name, value);
  return true;
}

char* CopyText(const char* text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(strlen(text) + 1)));
  if (copy != nullptr) strcpy(copy, text);
  return copy;
}

constexpr int kInitConfigFileIndex = 23;  // INITCNFG_FILE_NAME, with the instance's suffix

// The start-up configuration file: in QAVP_INIT_CONFIG_PATH, else in the work directory.
void SetInitConfigPath(DP_Anchor* anchor) {
  const char* name = QAV0_QueryProductSpec(kInitConfigFileIndex);
  if (name == nullptr) name = "QAVPCNFG";
  char* directory = nullptr;
  char* checked = nullptr;
  if (const char* setting = xdpudp::ReadRuntimeSetting(xdpudp::settings::kInitConfigPath);
      setting != nullptr && setting[0] != '\0') {
    directory = CopyText(setting);
    checked = directory != nullptr ? QAV0_CheckPathSpec(directory) : nullptr;
  }
  char* full = QAV0_ConstructFullyQualifiedName(checked, name);
  if (full != nullptr)
    snprintf(anchor->InitConfigPath, sizeof anchor->InitConfigPath, "%s", full);
  else
    RUNTIME_ERROR(startup_trace, "***** Start-up configuration path of <%s> too long\n", name);
  QAV0_FreeStorage(&full);
  if (checked != directory) QAV0_FreeStorage(&checked);
  QAV0_FreeStorage(&directory);
}

}  // namespace

char QAVP_ValidateTransportType(const char* text) {
  if (text == nullptr) return 'I';
  char type = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
  return type == 'I' || type == 'R' ? type : 'I';
}

DP_Anchor* QAVP_StartupInitialization(int commonProviderMode) {
  using namespace xdpudp::settings;
  char instance[kInstanceNameLimit + 1];
  if (!ReadInstanceName(instance)) return nullptr;
  if (QAV0_InitializeProductSpec(instance, commonProviderMode) == 0) {
    RUNTIME_ERROR(startup_trace, "*****Product profile initialization unsuccessful\n");
    return nullptr;
  }
  DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_FILE, commonProviderMode);
  if (anchor == nullptr) return nullptr;
  strcpy(anchor->InstanceName, instance);
  // The metafile directory: the setting, else (stand-alone only) the working directory
  // or the instance's BinPath.
  std::string directory;
  if (const char* metaPath = xdpudp::ReadRuntimeSetting(kMetaPath); metaPath != nullptr)
    directory = metaPath;
  else if (commonProviderMode == 0)
    directory = xdpudp::DefaultMetafileDirectory(instance);
  if (!directory.empty()) {
    char* raw = CopyText(directory.c_str());
    char* checked = raw != nullptr ? QAV0_CheckPathSpec(raw) : nullptr;
    anchor->MetaPath = checked != nullptr ? CopyText(checked) : nullptr;
    if (checked != raw) QAV0_FreeStorage(&checked);
    QAV0_FreeStorage(&raw);
    if (anchor->MetaPath == nullptr)
      RUNTIME_ERROR(startup_trace, "***** Unable to acquire storage for Meta path, errno %d\n",
                    errno);
  }
  SetInitConfigPath(anchor);
  if (xdpudp::SettingBeginsWith(kLocalData, 'N'))
    RUNTIME_ERROR(startup_trace, "Local data option is NOT active\n");
  if (xdpudp::SettingBeginsWith(kApplNameWarning, 'N')) {
    anchor->BPApplNameWarning = 0;
    RUNTIME_ERROR(startup_trace, "Best Practices/Business Partner APPL name warnings not active\n");
  }
  if (commonProviderMode == 0) {
    const char* transport = xdpudp::ReadRuntimeSetting(kTransport);
    char type = transport == nullptr
                    ? 'I'
                    : static_cast<char>(toupper(static_cast<unsigned char>(transport[0])));
    if (type != 'I' && type != 'R')
      RUNTIME_ERROR(startup_trace, "*** Invalid DCH transport type %c, TCPIP type assumed\n", type);
  }
  return anchor;
}

void* QAVP_StartDataProvider(void* dpTypeAddress) {
  using namespace xdpudp::settings;
  int dpType = *static_cast<int*>(dpTypeAddress);
  if (dpType < 0 || dpType >= QAVP_DP_TYPES) {
    RUNTIME_ERROR(startup_trace, "*****Invalid input DP type %d, Exiting!\n", dpType);
    return nullptr;
  }
  if (!xdpudp::ProviderTypeIsServed(dpType)) {
    RUNTIME_ERROR(startup_trace, "*****unsupported DP type: %d.  Exiting...\n", dpType);
    return nullptr;
  }
  // A provider program has no host start call to register the runtime's routines (the
  // file server among them): its provider thread does.
  if (StandaloneDP != 0) xdpudp::RegisterRuntimeTable();
  int common = xdpudp::SettingBeginsWith(kCommonProvider, 'Y') ? 1 : 0;
  bool consoleWanted = !xdpudp::SettingBeginsWith(kConsoleServer, 'N') || StandaloneDP != 0;
  if (!consoleWanted)
    RUNTIME_ERROR(startup_trace,
                  "Not starting console server per QAVP_CONSOLE_SERVER=N environment variable\n");
  DP_Anchor* anchor = QAVP_StartupInitialization(common);
  if (anchor == nullptr) {
    RUNTIME_ERROR(startup_trace, "****Error: QAVP_StartupInitialization failed\n");
    return nullptr;
  }
  anchor->DPtype = static_cast<uint16_t>(dpType);
  strncpy(anchor->DPtypeName, QAVP_DPtypeName(dpType), sizeof anchor->DPtypeName - 1);
  if (common != 0 && QAVP_GetMainDPanchor(dpType) != nullptr) {
    RUNTIME_ERROR(startup_trace,
                  "****Error: %s DP Type has already been started, ignoring duplicate start "
                  "request.\n",
                  anchor->DPtypeName);
    QAVP_ReleaseGlobalResources(anchor, 0);
    return nullptr;
  }
  QAVP_SetupMainDPanchor(anchor);
  bool restarted = false;
  do {
    anchor->RestartDP = 0;
    anchor->JobTermination = 0;
    anchor->ShutdownInProgress = 0;
    if (anchor->StopRequested != 0) {
      RUNTIME_ERROR(startup_trace, "%s DP stopped during its restart, not started again\n",
                    anchor->DPtypeName);
      break;
    }
    if (QAVP_StartDataProviderEnvironment(anchor) == 0) {
      RUNTIME_ERROR(startup_trace,
                    "****Error: QAVP_StartDataProviderEnvironment failed for DP type: %d.  "
                    "Exiting...\n",
                    dpType);
      // A provider without its shared tasks is not reported as started.
      QAVP_ShutdownCleanUp(anchor, 0);
      QAVP_ReleaseGlobalResources(anchor, 0);
      return nullptr;
    }
    // The collector of a new connection learns the applications again before their
    // servers bring the sources online.
    if (restarted) xdpudp::RedriveApplications(anchor);
    if (xdpudp::StartProviderServers(anchor) == 0) break;
    if (consoleWanted) xdpudp::StartConsoleService(anchor);
    // The host's provider runs on after its start; a provider program's pass runs here.
    if (common == 0) xdpudp::RunStandalonePass(anchor);
    if (anchor->RestartDP != 0) {
      RUNTIME_ERROR(startup_trace, "Restarting %s DP...\n", anchor->DPtypeName);
      restarted = true;
    }
  } while (anchor->RestartDP != 0 && anchor->StopRequested == 0);
  if (common == 0) {
    QAVP_ShutdownCleanUp(anchor, 0);  // a pass whose servers did not start ends here
    QAVP_ReleaseGlobalResources(anchor, 0);
  }
  return nullptr;
}
