// What one row of the services list shows of its component: the icon of its kind, the
// state image of its service, and the column texts; and the lookups the services view's
// commands share, by product code over the component list.
#pragma once

#include <string>
#include <vector>

#include "svcbase/config_doc.h"
#include "svcbase/show_file.h"
#include "svccomponents/service_config_array.h"

namespace svcshell {

using svccomponents::CServiceConfigArray;
using svccomponents::CServiceConfigObject;

// The icons of the small image strip, by component kind.
enum ComponentIcon {
  kIconComponent = 0,
  kIconMalvo = 1,
  kIconTemplate = 2,
  kIconInactive = 3,
  kIconJavaApp = 4,
  kIconBatchApp = 5,
  kIconDesktopClient = 6,
  kIconQZJ = 7,
  kIconPortalServer = 8,
  kIconBrowserClient = 9,
};

// The state images, 1 to 4 (0: none).
enum StateImage {
  kStateNone = 0,
  kStateStopped = 1,
  kStateNoService = 2,
  kStateStarted = 3,
  kStateNotApplicable = 4,
};

// The columns of the full set, in their order in the list.
enum FullColumn {
  kColumnName = 0,
  kColumnTask,
  kColumnConfigured,
  kColumnStatus,
  kColumnStartup,
  kColumnAccount,
  kColumnDesktop,
  kColumnHotStandby,
  kColumnVersion,
  kColumnHost,
  kColumnPort,
  kFullColumnCount,
};
inline constexpr int kLauncherColumnCount = 5;

// Strings 6320 to 6323 of the program's bundle.
struct RowWords {
  std::string yes = "Yes";
  std::string no = "No";
  std::string yesHalvex = "Yes (HALVEX)";
  std::string notApplicable = "N/A";
};

struct RowTexts {
  std::string task, configured, status, startup, account, desktop, hotStandby, host, port, version;
  int stateImage = kStateNone;
};

// Product-code tests, without regard to case.
bool IsQEB(const CServiceConfigObject& component);
bool IsQJN(const CServiceConfigObject& component);
bool IsQZJ(const CServiceConfigObject& component);
bool IsQDY(const CServiceConfigObject& component);
bool IsQPS(const CServiceConfigObject& component);
bool IsQNB(const CServiceConfigObject& component);
bool HasProductCode(const CServiceConfigObject& component, const std::string& productCode);

// An agent's [Java Switch File] or [Java Runtime File], a Java application's runtime file.
bool HasJavaRuntimeFile(const CServiceConfigObject& component);

// The hot-standby flag of an agent or of the monitoring server.
bool HasHotStandby(const CServiceConfigObject& component);

int IconOf(const CServiceConfigObject& component);
RowTexts RowOf(const CServiceConfigObject& component, const RowWords& words);
// The texts of the columns after the first, for the full set (10) or the launcher set (4).
std::vector<std::string> ColumnTexts(const RowTexts& row, bool launcherMode);

// Over the list in its order: the first component of the code, the first monitoring server.
CServiceConfigObject* FindComponent(const CServiceConfigArray& list,
                                    const std::string& productCode);
CServiceConfigObject* FindMonitoringServer(const CServiceConfigArray& list);

// The display version against a version text as plain text, character by character.
bool IsVersionAtLeast(const std::string& displayVersion, const std::string& version);
// The descriptor's version without its first character, read as a number ("V620": 620).
int ReleaseNumberOf(const CServiceConfigObject& component);

// The component list of the local machine: in launcher mode the portal client directory
// only; else the directories of the installation in their fixed order, the servers' only
// when present or not hidden by the show file.
void FillComponentList(CServiceConfigArray& list, const svcbase::InstallDirectories& directories,
                       bool launcherMode, const svcbase::ShowFlags& show);

// The stand-alone marker beside the program: its presence means stand-alone mode.
inline constexpr char kStandaloneFile[] = "standalone.cfg";
std::string StandaloneFile(const std::string& programDirectory);
// True when no "standalone.cfg" lies in the program's directory.
bool IsNotStandalone(const std::string& programDirectory);

}  // namespace svcshell
