// The configuration dialog launchers of the batch options.
#include "svcshell/configuration_dialogs.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "qguicore/strings.h"
#include "qguicore/wait_cursor.h"
#include "qreg/registry.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcbase/call_point.h"
#include "svcbase/dialog_launchers.h"
#include "svcbase/log.h"
#include "svcbase/malvo_config_settings.h"
#include "svcbase/method_trace.h"
#include "svcbase/settings_key.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_array.h"
#include "svcmalvo/malvo_object.h"
#include "svcshell/batch_configure.h"

namespace svcshell {

namespace {

using svcagents::CAgentConfigSettings;
using svcbase::DialogAnswer;
using svcbase::DialogLaunchers;
using svcbase::DialogRequest;

constexpr int kAgentDefaultsCaption = 6015;
constexpr int kPortalServerCaption = 6189;
constexpr uint32_t kProtocolCap = 520;
constexpr char kNoDatabaseCreation[] = "(nodbcreate)";

// A key of HKEY_LOCAL_MACHINE opened (never created) for the life of the object.
class OpenedKey {
 public:
  OpenedKey(const std::string& path, uint32_t access)
      : status_(QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), access, &key_)) {}
  ~OpenedKey() {
    if (key_ != nullptr) QREG_CloseKey(key_);
  }
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;

  bool IsOpen() const { return status_ == QREG_SUCCESS && key_ != nullptr; }
  int32_t Status() const { return status_; }
  // A text value of at most cap bytes with its NUL; the registry's status.
  int32_t Query(const char* name, uint32_t cap, std::string* text) const {
    std::string buffer(cap, '\0');
    uint32_t length = cap;
    uint32_t type = 0;
    const int32_t status = QREG_QueryValue(key_, name, &type, buffer.data(), &length);
    if (status == QREG_SUCCESS)
      text->assign(buffer.data(), strnlen(buffer.data(), std::min(length, cap)));
    return status;
  }
  bool Set(const char* name, const std::string& text) const {
    return QREG_SetValue(key_, name, QREG_SZ, text.c_str(),
                         static_cast<uint32_t>(text.size() + 1)) == QREG_SUCCESS;
  }

 private:
  QREG_HKEY key_ = nullptr;
  int32_t status_;
};

void CallPoint(const svcbase::CQvrConfigApp& app, const char* callType, const char* entryType,
               const svccomponents::CServiceConfigObject& component) {
  std::string code = component.GetProductCode();
  // The application adds its message-stop and silent flags.
  app.ProcessCallPoint(callType, entryType, &code, svcbase::CallPointUi{});
}

// "(nodbcreate)" after the database type: the marker cut off and no warehouse database
// created; the flag written when the warehouse key exists.
void SetWarehouseFlag(svcbase::CQvrConfigApp& app, const svcbase::MethodTrace& trace) {
  std::string value = "Y";
  const size_t marker = app.portalDatabaseType.find(kNoDatabaseCreation);
  if (marker != std::string::npos) {
    app.portalDatabaseType.resize(marker);
    app.createDatabase = false;
    value = "N";
  }
  trace.Log(std::string("opening registry key HKLM ") + kWarehouseKey);
  OpenedKey key(kWarehouseKey, QREG_KEY_ALL_ACCESS);
  if (!key.IsOpen()) return;
  trace.Log("setting QUARBASE Warehouse database creation to " + value);
  key.Set("QUARBASE_WHDatabase_Creation", value);
}

// The portal server's data-source name, the first found of: QPS_DSN of the portal server's
// environment key, the stored portal default, key 32 of the map; else the database type's.
void SetDataSourceName(const svcbase::CQvrConfigApp& app, CAgentConfigSettings* settings,
                       const svcbase::MethodTrace& trace) {
  std::string name;
  trace.Log(std::string("opening registry key HKLM ") + kPortalEnvironmentKey);
  {
    OpenedKey environment(kPortalEnvironmentKey, QREG_KEY_READ);
    if (!environment.IsOpen()) {
      trace.Log("failed to open QPSSRV Environment key, rc: " +
                std::to_string(environment.Status()));
    } else if (const int32_t status = environment.Query("QPS_DSN", svcbase::kSettingTextCap, &name);
               status == QREG_SUCCESS) {
      trace.Log("obtained QPS_DSN value: " + name);
    } else {
      trace.Log("failed to obtain QPS_DSN value, rc: " + std::to_string(status));
    }
  }
  if (name.empty()) {
    OpenedKey defaults(svcagents::kPortalDefaultsKey, QREG_KEY_READ);
    if (defaults.IsOpen() &&
        defaults.Query("ODBC_Datasource_Name", svcbase::kSettingTextCap, &name) == QREG_SUCCESS)
      trace.Log("obtained ODBC_Datasource_Name value: " + name);
  }
  if (name.empty()) {
    name = settings->GetValue(svcagents::kOdbcDatasourceName);
    trace.Log("obtained Table ODBC_Datasource_Name value: " + name);
  }
  if (!name.empty()) {
    trace.Log("setting AGENT_ODBC_DSN to: " + name);
    settings->SetValue(svcagents::kOdbcDatasourceName, name);
  } else if (svccomponents::SameText(app.portalDatabaseType, "QUARBASE")) {
    trace.Log("setting AGENT_ODBC_DSN to PORTAVA2");
    settings->SetValue(svcagents::kOdbcDatasourceName, "PORTAVA2");
  } else if (svccomponents::SameText(app.portalDatabaseType, "MSSQL")) {
    trace.Log("setting AGENT_ODBC_DSN to portava");
    settings->SetValue(svcagents::kOdbcDatasourceName, "portava");
  }
}

// "preconfig", the portal server's configuration and, after a success, its stored defaults
// and "postconfig". A response file given for this run is not kept in the defaults.
bool ConfigurePortalServer(const svcbase::CQvrConfigApp& app, svcagents::CAgentObject& portal,
                           CAgentConfigSettings* settings, const std::string& responseFile,
                           const svcbase::MethodTrace& trace) {
  CallPoint(app, "preconfig", "PORTAVA", portal);
  const bool storedHere =
      !responseFile.empty() && settings->GetValue(svcagents::kResponseFile).empty();
  if (storedHere) settings->SetValue(svcagents::kResponseFile, responseFile);
  if (!portal.Configure(*settings, BatchUi())) return false;
  if (storedHere) settings->RemoveValue(svcagents::kResponseFile);
  settings->StorePortalDefaults();
  trace.Log("Configured Sarvik Enterprise Portal Server.");
  CallPoint(app, "postconfig", "PORTAVA", portal);
  return true;
}

}  // namespace

void MigrateProtocolName(const std::string& keyPath,
                         const std::function<void(const std::string& text)>& log) {
  OpenedKey key(keyPath, QREG_KEY_ALL_ACCESS);
  if (!key.IsOpen()) return;
  std::string protocol;
  if (key.Query("Protocol1", kProtocolCap, &protocol) != QREG_SUCCESS) return;
  if (strcasecmp(protocol.c_str(), "TCP/IP") != 0) return;
  if (key.Set("Protocol1", "IP.UDP")) log("IP.UDP");
}

void AgentDefaultDialog(svcbase::CQvrConfigApp& app, bool secondaryServer) {
  const std::string operation = "CQvrConfigApp::AgentDefaultDialog";
  svcbase::LogWrite(operation + " opening registry key HKLM " + svcagents::kAgentDefaultsKey +
                    "\n");
  MigrateProtocolName(svcagents::kAgentDefaultsKey, [&](const std::string& value) {
    svcbase::LogWrite(operation + " set registry Protocol1" + value + "\n");
  });
  CAgentConfigSettings defaults;
  defaults.RetrieveAgentDefaults();
  DialogRequest request;
  request.settings = &defaults;
  request.value = qguicore::LoadTextOr(kAgentDefaultsCaption,
                                       "Configuration Defaults for Connecting to a HALVEX");
  request.mode = 1;  // "no server" offered
  request.modeValue = secondaryServer ? 1 : 0;
  if (app.dialogs.Run(DialogLaunchers::kAgentServerConnectionDialog, request) ==
      DialogAnswer::kOk) {
    defaults.StoreAgentDefaults();
    svcbase::LogWrite("Set Agent Defaults.\n\n");
  } else {
    svcbase::LogWrite("Aborted Set Agent Defaults.\n\n");
  }
}

bool CindraxConfigDialog(svcbase::CQvrConfigApp& app, bool reconfigure,
                         const std::string& responseFile) {
  svcbase::MethodTrace trace("CQvrConfigApp::CindraxConfigDialog");
  if (app.directories.cindrax.empty()) return true;
  svccomponents::CServiceConfigArray list(ProgramConstructors());
  list.BuildArray(app.directories.cindrax, false, true);
  svcagents::CAgentObject* portal = nullptr;
  for (size_t i = 0; portal == nullptr && i < list.size(); ++i)
    if (svccomponents::SameText(list[i].GetProductCode(), "QPS"))
      portal = dynamic_cast<svcagents::CAgentObject*>(&list[i]);
  if (portal == nullptr) return true;
  trace.Log(std::string("opening registry key HKLM ") + svcagents::kPortalDefaultsKey);
  MigrateProtocolName(svcagents::kPortalDefaultsKey, [&](const std::string& value) {
    trace.Log("set registry Protocol1 " + value);
  });
  SetWarehouseFlag(app, trace);
  CAgentConfigSettings settings;
  settings.RetrievePortalDefaults();
  SetDataSourceName(app, &settings, trace);
  if (reconfigure) return ConfigurePortalServer(app, *portal, &settings, responseFile, trace);
  DialogRequest request;
  request.settings = &settings;
  request.name = app.directories.cindrax;
  request.component = portal;
  request.value = qguicore::LoadTextOr(kPortalServerCaption, "PORTRIM Server Configuration");
  if (app.dialogs.Run(DialogLaunchers::kPortavaConnectionDialog, request) != DialogAnswer::kOk) {
    trace.Log("Aborted Sarvik Enterprise Portal Server configuration.");
    return true;
  }
  qguicore::WaitCursor busy;
  return ConfigurePortalServer(app, *portal, &settings, "", trace);
}

bool MalvoConfigDialog(svcbase::CQvrConfigApp& app) {
  svcbase::MethodTrace trace("CQvrConfigApp::MalvoConfigDialog");
  if (app.directories.malvo.empty()) return true;
  trace.Log(std::string("opening registry key HKLM ") +
            svcbase::CMalvoConfigSettings::kDefaultsKey);
  MigrateProtocolName(svcbase::CMalvoConfigSettings::kDefaultsKey, [&](const std::string& value) {
    trace.Log("set registry Protocol1 " + value);
  });
  svccomponents::CServiceConfigArray list(ProgramConstructors());
  list.BuildArray(app.directories.malvo, true, false);
  auto* server = list.size() != 0 ? dynamic_cast<svcmalvo::CMalvoObject*>(&list[0]) : nullptr;
  if (server == nullptr) return true;
  svcbase::CMalvoConfigSettings settings;
  server->GetConfigurationSettings(&settings);
  DialogRequest request;
  request.malvoSettings = &settings;
  request.component = server;
  if (app.dialogs.Run(DialogLaunchers::kHalvexConfigDialog, request) != DialogAnswer::kOk) {
    svcbase::LogWrite("Aborted HALVEX configuration\n\n");
    return true;
  }
  qguicore::WaitCursor busy;
  CallPoint(app, "preconfig", "HALVEX", *server);
  const bool configured = server->Configure(settings);
  if (configured)
    svcbase::LogWrite("Configured HALVEX as: " + settings.GetValue(svcbase::kMalvoType) + "\n\n");
  else
    svcbase::LogWrite("Configuration of HALVEX failed\n\n");
  // The answers are kept as the defaults whether or not the server took them.
  settings.SaveDefaults();
  if (!configured) return false;
  CallPoint(app, "postconfig", "HALVEX", *server);
  return true;
}

}  // namespace svcshell
