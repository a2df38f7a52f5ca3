#include "svcshell/services_rows.h"

#include <strings.h>
#include <sys/stat.h>

#include "svcagents/agent_object.h"
#include "svcagents/java_app_object.h"
#include "svcbase/component_hooks.h"
#include "svcbase/help_server.h"
#include "svcbase/string_tokenizer.h"
#include "svcbrowser/browser_object.h"
#include "svcmalvo/malvo_object.h"

namespace svcshell {

namespace {

const svcagents::CAgentObject* AsAgent(const CServiceConfigObject& component) {
  return dynamic_cast<const svcagents::CAgentObject*>(&component);
}

// VEXO_STANDALONE from the ENV file of a [QVRENV] component, else its Environment key.
std::string StandaloneSetting(const CServiceConfigObject& component) {
  const svcagents::CAgentObject* agent = AsAgent(component);
  if (agent == nullptr) return component.GetEnvStringValue("VEXO_STANDALONE");
  return component.IsENVOnly() ? agent->GetEnvFileValue("VEXO_STANDALONE", false)
                               : agent->GetEnvironmentStringValue("VEXO_STANDALONE");
}

void NotApplicable(RowTexts* row, const RowWords& words) {
  row->hotStandby = row->desktop = row->account = row->startup = words.notApplicable;
}

}  // namespace

bool HasProductCode(const CServiceConfigObject& component, const std::string& productCode) {
  const std::string& code = component.GetProductCode();
  return code.size() == productCode.size() &&
         strncasecmp(code.c_str(), productCode.c_str(), code.size()) == 0;
}

bool IsQEB(const CServiceConfigObject& component) { return HasProductCode(component, "QEB"); }
bool IsQJN(const CServiceConfigObject& component) { return HasProductCode(component, "QJN"); }
bool IsQZJ(const CServiceConfigObject& component) { return HasProductCode(component, "QZJ"); }
bool IsQDY(const CServiceConfigObject& component) { return HasProductCode(component, "QDY"); }
bool IsQPS(const CServiceConfigObject& component) { return HasProductCode(component, "QPS"); }
bool IsQNB(const CServiceConfigObject& component) { return HasProductCode(component, "QNB"); }

bool HasJavaRuntimeFile(const CServiceConfigObject& component) {
  // An agent's Java flag is set by either section.
  if (const svcagents::CAgentObject* agent = AsAgent(component)) return agent->IsJavaApp();
  if (auto* application = dynamic_cast<const svcagents::CJavaAppObject*>(&component))
    return !application->GetRuntimeFileName().empty();
  return false;
}

bool HasHotStandby(const CServiceConfigObject& component) {
  if (const svcagents::CAgentObject* agent = AsAgent(component)) return agent->HotStandby();
  if (auto* server = dynamic_cast<const svcmalvo::CMalvoObject*>(&component))
    return server->HotStandby();
  return false;
}

int IconOf(const CServiceConfigObject& component) {
  int icon = kIconComponent;
  if (component.IsInactive())
    icon = kIconInactive;
  else if (component.IsTemplate())
    icon = kIconTemplate;
  else if (component.IsMalvoServer())
    icon = kIconMalvo;
  bool runtime = HasJavaRuntimeFile(component);
  if (runtime && !component.IsServiceComponent())
    icon = IsQEB(component) ? kIconDesktopClient : kIconJavaApp;
  if (component.IsBatchApp() && !runtime) icon = kIconBatchApp;
  if (IsQPS(component))
    icon = kIconPortalServer;
  else if (IsQZJ(component))
    icon = kIconQZJ;
  else if (IsQJN(component))
    icon = kIconBrowserClient;
  return icon;
}

RowTexts RowOf(const CServiceConfigObject& component, const RowWords& words) {
  RowTexts row;
  row.task = component.GetTask();
  row.configured = words.no;
  row.version = component.GetDisplayVersion();
  bool serviceBased = component.IsServiceComponent();
  bool runtime = HasJavaRuntimeFile(component);
  if (component.HasService() && serviceBased) {
    row.configured = words.yes;
    if (!component.IsMalvoServer() && StandaloneSetting(component) != "Y" &&
        !component.IsStandAloneOnly())
      row.configured = words.yesHalvex;
    const svcagents::CAgentObject* agent = AsAgent(component);
    row.hotStandby = agent != nullptr && agent->HotStandby() ? words.yes : words.no;
    row.desktop = component.IsInteractive() ? words.yes : words.no;
    row.status = component.GetServiceStatus();
    row.startup = component.GetStartupTypeText();
    component.GetStartupAccount(&row.account);
    row.stateImage = component.IsStarted() ? kStateStarted : kStateStopped;
  } else if (component.IsTemplate() || component.IsInactive()) {
    row.configured.clear();
    row.stateImage = kStateNotApplicable;
  } else if (serviceBased || !runtime) {
    if (serviceBased || !component.IsBatchApp()) {
      row.stateImage = kStateNoService;
      if (IsQJN(component)) {
        row.configured = words.yes;
        NotApplicable(&row, words);
        if (auto* browser = dynamic_cast<const svcbrowser::CBrowserObject*>(&component)) {
          row.host = browser->GetHostName();
          row.port = browser->GetAgentPort();
        }
        row.stateImage = kStateNotApplicable;
      }
    } else {
      row.configured = words.yes;
      NotApplicable(&row, words);
      row.stateImage = kStateNotApplicable;
    }
  } else {
    svcbase::CStringTokenizer tokenizer(row.task, "_", true);
    tokenizer.NextToken();
    std::string rest = tokenizer.GetRemainder();
    if (!rest.empty()) rest.erase(0, 1);
    row.task = rest.empty() ? "Desktop" : "Desktop_" + rest;
    row.configured = words.yes;
    NotApplicable(&row, words);
    if (auto* application = dynamic_cast<const svcagents::CJavaAppObject*>(&component)) {
      row.host = application->GetHost();
      row.port = application->GetPortProperty();
    }
    row.stateImage = kStateNotApplicable;
  }
  return row;
}

std::vector<std::string> ColumnTexts(const RowTexts& row, bool launcherMode) {
  if (launcherMode) return {row.task, row.host, row.port, row.version};
  return {row.task,    row.configured, row.status,  row.startup, row.account,
          row.desktop, row.hotStandby, row.version, row.host,    row.port};
}

CServiceConfigObject* FindComponent(const CServiceConfigArray& list,
                                    const std::string& productCode) {
  for (size_t i = 0; i < list.size(); ++i)
    if (HasProductCode(list[i], productCode)) return &list[i];
  return nullptr;
}

CServiceConfigObject* FindMonitoringServer(const CServiceConfigArray& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].IsMalvoServer()) return &list[i];
  return nullptr;
}

bool IsVersionAtLeast(const std::string& displayVersion, const std::string& version) {
  return displayVersion.compare(version) >= 0;
}

int ReleaseNumberOf(const CServiceConfigObject& component) {
  svcbase::ComponentView view;
  view.version = component.GetVersion();
  return svcbase::ReleaseNumber(view);
}

void FillComponentList(CServiceConfigArray& list, const svcbase::InstallDirectories& directories,
                       bool launcherMode, const svcbase::ShowFlags& show) {
  auto build = [&list](const std::string& directory, bool servers) {
    if (!directory.empty()) list.BuildArray(directory, servers, true);
  };
  if (launcherMode) {
    build(directories.cindral, false);
    return;
  }
  if (directories.malvoPresent || show.showServer) build(directories.malvo, true);
  build(directories.rzd, false);
  build(directories.mudarn6, false);
  build(directories.wvt, false);
  if (directories.portalServerLocal || show.showPortalServer) build(directories.cindrax, true);
  for (const std::string* directory :
       {&directories.cindral, &directories.commonBin, &directories.ldapBin, &directories.ylq,
        &directories.toolkitBin, &directories.mgmtBin, &directories.msgeditBin,
        &directories.helpServer})
    build(*directory, false);
}

std::string StandaloneFile(const std::string& programDirectory) {
  return programDirectory.empty() ? std::string(kStandaloneFile)
                                  : programDirectory + "/" + kStandaloneFile;
}

bool IsNotStandalone(const std::string& programDirectory) {
  struct stat status {};
  return stat(StandaloneFile(programDirectory).c_str(), &status) != 0;
}

}  // namespace svcshell
