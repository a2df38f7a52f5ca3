// The command state of the services view: one flag per command or command group, computed
// from the facts of the selected rows, and the enabling rule of each command over those
// flags, the busy flag, the user's groups and the process-wide modes.
#pragma once

#include <optional>
#include <vector>

#include "svccomponents/service_config_object.h"

namespace svcshell {

// Command numbers of the view.
enum ViewCommand : int {
  kCmdConfigure = 32776,
  kCmdSetDefaults = 32777,
  kCmdUnconfigure = 32779,
  kCmdConfigureAdvanced = 32780,
  kCmdChangeStartup = 32781,
  kCmdEditTrace = 32784,
  kCmdStop = 32785,
  kCmdStart = 32786,
  kCmdAbout = 32787,
  kCmdAddSupport = 32788,
  kCmdSetNetworkInterface = 32789,
  kCmdBrowse = 32790,
  kCmdUserOptions = 32791,
  kCmdReconfigure = 32792,
  kCmdCreateInstance = 32793,
  kCmdRemoveInstance = 32794,
  kCmdRefresh = 32795,
  kCmdModeSwitch = 32798,
  kCmdRecycle = 32800,
  kCmdStartupParms = 32801,
  kCmdEditEnv = 32802,
  kCmdViewTraceLog = 32803,
  kCmdEditVariables = 32804,
  kCmdConfigureJavaApp = 32805,
  kCmdRemoveSupport = 32811,
  kCmdFtpSupportFiles = 32812,
  kCmdBuildPortavaDatabase = 32815,
  kCmdConfigureSoapHubs = 32816,
  kCmdViewRunningProcesses = 32820,
  kCmdConfigurePortavaInterfaces = 32821,
  kCmdEditEventConfig = 32824,
  kCmdEditEventMapping = 32825,
  kCmdConfigureJava = 32826,
  kCmdMultiInstance = 32827,
  kCmdConsoleEnable = 32849,
  kCmdExportKeys = 32850,
  kCmdImportKeys = 32851,
  kCmdConsoleDisable = 32852,
  kCmdPortalAdminPassword = 32853,
};

inline constexpr int kConfigureDefaultsText = 6003;  // "&Configure Using Defaults"
inline constexpr int kConfigureText = 6004;          // "&Configure..."

// What the recomputation reads of one selected row's component.
struct RowFacts {
  bool serviceBased = true;
  bool configured = false;
  bool started = false;
  bool malvo = false;
  bool portal = false;  // QPS
  bool javaRuntime = false;
  bool templateInstance = false;
  bool instanceMark = false;
  bool inactive = false;
  bool canCreateInstance = false;
  bool multiInstanceProduct = false;  // XRY
  bool startupParms = false;
  bool standaloneOnly = false;
  bool ss = false;
  bool noC = false;
  bool removable = false;
  bool qzjOrQdy = false;
  bool qjn = false;
  bool qnb = false;
  bool qeb = false;
};

RowFacts FactsOf(const svccomponents::CServiceConfigObject& component);

// The view's flags; all clear at construction.
struct CommandFlags {
  bool configure = false, configureAdvanced = false, reconfigure = false, unconfigure = false;
  bool start = false, stop = false, changeStartup = false, trace = false, browse = false;
  bool about = false, createInstance = false, multiInstance = false, removeInstance = false;
  bool startupParms = false, editEnv = false, editVariables = false, editEventConfig = false;
  bool editEventMapping = false, malvoSelected = false, portalSelected = false;
  bool configureJava = false, configureJavaApp = false;
  bool networkInterface = false, modeSwitch = false;
};

// The flags for the selection (in row order), from the start values of a recomputation.
CommandFlags ComputeCommandFlags(const std::vector<RowFacts>& selected);

// What the enabling handlers read besides the flags.
struct CommandContext {
  bool administrators = false;
  bool powerUsers = false;
  bool busy = false;
  bool notStandalone = false;
  bool anySelected = false;
  bool firstIsQNB = false;  // the first selected row's product code is QNB
};

struct CommandUi {
  bool enabled = false;
  int text = 0;  // a string number, 0: the text is left
  std::optional<bool> checked;
};

// The enabling of one command of the view's table; none for a command with rules of its
// own (or not the view's).
std::optional<CommandUi> CommandStateOf(int command, const CommandFlags& flags,
                                        const CommandContext& context);

// The commands CommandStateOf answers, in number order.
const std::vector<int>& StateCommands();

}  // namespace svcshell
