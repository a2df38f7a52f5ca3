// The batch operations on the monitoring server, the portal server and the portal clients.
#include "svcshell/batch_servers.h"

#include <cstdio>
#include <cstdlib>

#include "svcagents/java_app_object.h"
#include "svcbase/call_point.h"
#include "svcbase/log.h"
#include "svcbase/malvo_config_settings.h"
#include "svcbase/method_trace.h"
#include "svcbrowser/browser_object.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_array.h"
#include "svcmalvo/malvo_object.h"
#include "svcshell/batch_configure.h"

namespace svcshell {

namespace {

using svccomponents::SameText;

// Windows service values: automatic start, start on request, and an own-process service that may
// use the desktop.
constexpr uint32_t kAutoStart = 2;
constexpr uint32_t kDemandStart = 3;
constexpr uint32_t kInteractiveOwnProcess = 0x110;

// The list of one directory; nothing when its path is empty.
void BuildFrom(const std::string& directory, bool server, bool allServerFiles,
               svccomponents::CServiceConfigArray* list) {
  if (!directory.empty()) list->BuildArray(directory, server, allServerFiles);
}

// A message box of a batch path: the log and standard error.
void Warn(const std::string& text) {
  // Written to both places because a batch run has no window, and the person who started it may
  // see only the console.
  svcbase::LogWrite(text + "\n");
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

// Works on the first component of the malvo directory. Settings come from the existing service or
// from the defaults, Configure runs between two call points, and the startup type is settled last.
// The result is that of Configure.
bool ConfigureMalvo(svcbase::CQvrConfigApp& app, bool autoStart, bool reconfigure) {
  svcbase::MethodTrace trace("CQvrConfigApp::ConfigureMalvo",
                             std::string(" enter bAutoStart=") + (autoStart ? "true" : "false") +
                                 ", bReconfig=" + (reconfigure ? "true" : "false"));
  svccomponents::CServiceConfigArray list(ProgramConstructors());
  BuildFrom(app.directories.malvo, true, false, &list);
  // Also covers an empty directory path, for which BuildFrom adds nothing. The test protects
  // list[0] below.
  if (list.size() == 0) return false;
  // Points into the list, so the list must stay in scope and unchanged until the end of the
  // function.
  auto* server = dynamic_cast<svcmalvo::CMalvoObject*>(&list[0]);
  if (server == nullptr) {
    trace.Log("the first component of the server directory is no monitoring server");
    return false;
  }
  svcbase::CMalvoConfigSettings settings;
  long startupType = -1;
  bool interactive = false;
  // Either the current values or the defaults are loaded, never both. A reconfiguration of a
  // server without a service therefore starts from the defaults, and startupType stays -1, which
  // later skips the restore.
  if (reconfigure && server->HasService()) {
    startupType = server->GetStartupType();
    interactive = server->IsInteractive();
    server->GetConfigurationSettings(&settings);
  } else {
    settings.LoadDefaults();
  }
  svcbase::CallPointUi callPointUi;
  callPointUi.debugStops = app.callPointMessageStop;
  callPointUi.silentMode = app.silentMode;
  // Passed by pointer to the call point, which may change it; hence the second fetch before
  // "postconfig".
  std::string code = server->GetProductCode();
  app.ProcessCallPoint("preconfig", "HALVEX", &code, callPointUi);
  const bool configured = server->Configure(settings);
  if (configured) {
    code = server->GetProductCode();
    app.ProcessCallPoint("postconfig", "HALVEX", &code, callPointUi);
  }
  if (reconfigure) {
    // Puts back the type saved before Configure; -1 means that nothing was saved.
    if (startupType != -1) {
      server->SetStartup(static_cast<uint32_t>(startupType));
      if (interactive) server->SetServiceType(kInteractiveOwnProcess);
    }
  } else if (autoStart && !SameText(server->GetStartupTypeText(), "Manual")) {
    // Reached only on a first configuration with autoStart for a server that is not set to Manual.
    // Without autoStart the startup type is not touched, whereas SetStartupType for agents would
    // set it to start on request.
    server->SetStartup(kAutoStart);
  }
  if (!configured) {
    trace.Log("Configuration of HALVEX failed");
    trace.SetExitText("Configuration of HALVEX failed");
    return false;
  }
  // The type is read from the settings after Configure, so the text names what was configured.
  trace.SetExitText(
      std::string(reconfigure ? "Reconfigured HALVEX as: " : "Configured HALVEX as: ") +
      settings.GetValue(svcbase::kMalvoType));
  return true;
}

// Loads and unloads jars for the portal clients: QJN from the ylq directory, QEB from the cindral
// directory. Other codes return false before a list is built.
bool ConfigureCindralObject(svcbase::CQvrConfigApp& app, const std::string& productCode,
                            bool reconfigure) {
  svcbase::MethodTrace trace("CQvrConfigApp::ConfigureCindralObject");
  trace.Log("AgentCode(" + productCode + ") Reconfig is " + (reconfigure ? "TRUE" : "FALSE"));
  const bool browser = SameText(productCode, "QJN");
  if (!browser && !SameText(productCode, "QEB")) return false;
  svccomponents::CServiceConfigArray list(ProgramConstructors());
  BuildFrom(browser ? app.directories.ylq : app.directories.cindral, false, true, &list);
  // A first configuration has no jar work to do and counts as done.
  if (!reconfigure) return true;
  // Starts as true, so a directory without a matching client also counts as success.
  bool done = true;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!SameText(list[i].GetProductCode(), productCode)) continue;
    if (browser) {
      auto* client = dynamic_cast<svcbrowser::CBrowserObject*>(&list[i]);
      if (client == nullptr) continue;
      trace.Log("Calling ProcessBatchJarLoadRequests for Browser-YLQ");
      // The call stands to the left of && on purpose of order: every browser client is processed
      // even after an earlier one failed, and one failure still makes the result false. Swapping
      // the operands would skip the remaining clients.
      done = client->ProcessBatchJarLoadRequests(app.jarLoadList, app.jarUnloadList) && done;
      continue;
    }
    auto* client = dynamic_cast<svcagents::CJavaAppObject*>(&list[i]);
    if (client == nullptr) continue;
    trace.Log("Calling ProcessBatchJarLoadRequests for desktop-CINDRAL");
    // The desktop client's call does not feed into done, so for QEB the function returns true.
    client->ProcessBatchJarLoadRequests(&app.jarLoadList, &app.jarUnloadList);
    if (app.launchScript) client->UpdateLaunchScript();
  }
  return done;
}

// True means that several components were found and none was started, which leaves the choice to
// the caller. False covers both an empty list and a single component, whether or not it was
// started.
bool LaunchCindral(const svcbase::CQvrConfigApp& app) {
  svcbase::MethodTrace trace("CQvrConfigApp::LaunchCindral");
  svccomponents::CServiceConfigArray list(ProgramConstructors());
  BuildFrom(app.directories.cindral, false, true, &list);
  if (list.size() == 0) {
    Warn("No Sarvik Enterprise Portal data exists on this machine.");
    trace.SetExitText("FALSE");
    return false;
  }
  if (list.size() > 1) {
    trace.SetExitText("TRUE");
    return true;
  }
  trace.Log("Launch QEB Desktop (" + list[0].GetProductCode() + ")");
  if (SameText(list[0].GetProductCode(), "QEB")) {
    // A Java application is started through its own StartService; a QEB component of another type
    // falls back to the general one.
    if (auto* client = dynamic_cast<svcagents::CJavaAppObject*>(&list[0]))
      client->StartService();
    else
      list[0].StartService(false);
  }
  trace.SetExitText("FALSE");
  return false;
}

// Sets the first component of the cindrax directory to start on request. An empty path is passed
// over silently, while a directory that yields no component gives a warning.
void SetCindraxManualStartup(const svcbase::CQvrConfigApp& app) {
  if (app.directories.cindrax.empty()) return;
  svccomponents::CServiceConfigArray list(ProgramConstructors());
  BuildFrom(app.directories.cindrax, false, true, &list);
  if (list.size() == 0) {
    Warn("No Sarvik Enterprise Portal Server data exists on this machine.");
    return;
  }
  list[0].SetStartup(kDemandStart);
}

// Returns the version of the first QPS component as a number, or 0 when there is no directory, no
// such component or no readable version.
int GetCindraxVersion(const svcbase::CQvrConfigApp& app) {
  if (app.directories.cindrax.empty()) return 0;
  svccomponents::CServiceConfigArray list(ProgramConstructors());
  BuildFrom(app.directories.cindrax, false, true, &list);
  for (size_t i = 0; i < list.size(); ++i) {
    if (!SameText(list[i].GetProductCode(), "QPS")) continue;
    const std::string& version = list[i].GetVersion();
    // The first character is skipped, so "V630" gives 630. The length test turns an empty or
    // one-character version into 0, and atoi also gives 0 when no digits follow.
    return version.size() > 1 ? std::atoi(version.c_str() + 1) : 0;
  }
  return 0;
}

// Maps S to 0 and L to 2. All other input, the empty string included, gives the middle size 1.
int WaitSize(const std::string& letter) {
  if (SameText(letter, "S")) return 0;
  if (SameText(letter, "L")) return 2;
  return 1;
}

}  // namespace svcshell
